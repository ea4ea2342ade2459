// The household's side of an insurance claim: which items were held on the
// date of loss, what each is worth on the claim's basis, and the settlement
// of one insurance type as an insurer works it out. Money is whole pence; a
// proportion is applied once and rounded half up to the penny at the end.
#ifndef HINV_HOUSEHOLD_CLAIM_H_
#define HINV_HOUSEHOLD_CLAIM_H_

#include <cstdint>

namespace hinv::household {

// Whether an item was held on a day: acquired on or before it (or with no
// acquisition date, 0) and not disposed of before it (0: not disposed of).
// An item disposed of on the day itself was held: destroyed things are
// marked disposed of afterwards, with the date of the loss.
bool HeldOn(int32_t acquired, int32_t disposed, int32_t day);

// n x numerator / denominator rounded half up; all three not negative and
// the denominator above 0.
int64_t Proportion(int64_t n, int64_t numerator, int64_t denominator);

enum class Basis {
  kNewForOld,  // the recorded values
  kIndemnity,  // each value less a yearly percentage of it
};

// Whole months from one day to a later one (0 when it is not later): a
// month counts once its day of the month is reached.
int32_t WholeMonths(int32_t from, int32_t to);

// An item's value on a claim's basis: for indemnity, the value less
// percent % of it for every year of age at the date of loss, counted in whole
// months (never below 0); an item without an acquisition date keeps its
// value.
int64_t ClaimValue(int64_t value, int32_t acquired, int32_t loss, Basis basis,
                   int percent);

// The policy in force for an insurance type on the date of loss.
struct Cover {
  bool in_force = false;
  int64_t sum_insured = 0;
  int64_t excess = 0;
};

// The settlement of one insurance type, every step kept for the schedule.
struct Settlement {
  int64_t claimed = 0;   // value of the items claimed
  int64_t at_risk = 0;   // every item of the type held on the date
  bool average = false;  // at risk above the sum insured: average applies
  int64_t averaged = 0;  // claimed x sum insured / at risk (or claimed)
  int64_t capped = 0;    // at most the sum insured
  int64_t payable = 0;   // less the excess, not below 0; 0 without a policy
};
Settlement Settle(int64_t claimed, int64_t at_risk, const Cover& cover);

}  // namespace hinv::household

#endif  // HINV_HOUSEHOLD_CLAIM_H_
