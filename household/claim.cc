/*
 * Works out a claim from plain numbers, with no file access. HeldOn picks the items, ClaimValue
 * prices each one through WholeMonths and Proportion, and Settle turns the two totals into a
 * payment.
 */
#include "household/claim.h"

#include <algorithm>

#include "runtime/base/values.h"

namespace hinv::household {

bool HeldOn(int32_t acquired, int32_t disposed, int32_t day) {
  if (acquired != 0 && acquired > day) return false;
  return disposed == 0 || disposed >= day;
}

// The product is doubled in 128 bits so that large amounts do not overflow; adding the denominator
// before dividing by twice it rounds a half up: 5 x 1 / 2 gives (10 + 2) / 4 = 3.
int64_t Proportion(int64_t n, int64_t numerator, int64_t denominator) {
  const __int128 product = static_cast<__int128>(n) * numerator;
  return static_cast<int64_t>((product * 2 + denominator) / (denominator * 2));
}

int32_t WholeMonths(int32_t from, int32_t to) {
  if (to <= from) return 0;
  const rt::Ymd a = rt::DateOf(from);
  const rt::Ymd b = rt::DateOf(to);
  int32_t months = (b.year - a.year) * 12 + (b.month - a.month);
  if (b.day < a.day) --months;
  return std::max(months, 0);
}

int64_t ClaimValue(int64_t value, int32_t acquired, int32_t loss, Basis basis,
                   int percent) {
  if (basis == Basis::kNewForOld || acquired == 0) return value;
  // percent % a year of months / 12 years: value x (1200 - percent x months)
  // / 1200, one proportion.
  const int64_t lost = int64_t{percent} * WholeMonths(acquired, loss);
  // Past this point lost is below 1200: 10 percent over 18 months gives 180, so 1020/1200 of the
  // value is left.
  if (lost >= 1200) return 0;
  return Proportion(value, 1200 - lost, 1200);
}

Settlement Settle(int64_t claimed, int64_t at_risk, const Cover& cover) {
  Settlement s;
  s.claimed = claimed;
  s.at_risk = at_risk;
  if (!cover.in_force) {
    s.averaged = claimed;
    s.capped = claimed;
    return s;
  }
  // Claimed 50000, at risk 200000, insured 100000 and excess 5000: averaged 25000, payable 20000.
  s.average = at_risk > cover.sum_insured;
  s.averaged =
      s.average ? Proportion(claimed, cover.sum_insured, at_risk) : claimed;
  s.capped = std::min(s.averaged, cover.sum_insured);
  s.payable = std::max<int64_t>(s.capped - cover.excess, 0);
  return s;
}

}  // namespace hinv::household
