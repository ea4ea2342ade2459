// The Claim Schedule: the items of a scope held on the date of loss, valued
// on the claim's basis, under the policy of each insurance type in force
// that day, with each type's settlement worked out step by step and a
// closing total. One member of the report run: its item blocks are the
// Full Inventory's; its page header, insurance-type header, settlement and
// closing blocks are its own.
#ifndef HINV_REPORTS_CLAIM_SCHEDULE_H_
#define HINV_REPORTS_CLAIM_SCHEDULE_H_

#include <cstdint>
#include <string>

#include "household/claim.h"
#include "household/dimensions.h"
#include "household/evidence.h"
#include "reports/report_run.h"
#include "runtime/print/report.h"

namespace hinv::rpt {

enum class ClaimScope { kHousehold, kLocation, kOwner, kCover };

// The household dimension of a scope other than the whole household.
household::Dimension DimensionOf(ClaimScope scope);

// What the claim form or `hinv claim` asks for. Texts are code page 437.
struct ClaimRequest {
  int32_t loss_date = 0;
  ClaimScope scope = ClaimScope::kHousehold;
  uint8_t scope_id = 0;    // the location, owner or insurance type
  std::string scope_name;  // its name, for the page header
  household::Basis basis = household::Basis::kNewForOld;
  int percent = 0;        // indemnity: a year, 0 to 100
  std::string reference;  // up to 20 characters, on every page
};

// The sections of the schedule and their slots.
struct ClaimImages {
  rt::Section header;
  int header_date = -1, header_time = -1, reference = -1, loss_date = -1,
      scope = -1, basis = -1;
  rt::Section cover;
  int cover_name = -1, policy = -1, terms = -1;
  rt::Section settlement;
  int claimed = -1, at_risk = -1, sum_insured = -1, average_label = -1,
      averaged = -1, capped = -1, excess = -1, payable_name = -1, payable = -1;
  rt::Section closing;
  int items = -1, total = -1;
  // The evidence index after the closing block: its heading, a row per
  // piece, and a line in place of the rows (none kept, or not readable).
  rt::Section index_head;
  rt::Section index_row;
  int index_ref = -1, index_kind = -1, index_name = -1, index_hash = -1;
  rt::Section index_line;
  int index_text = -1;
  // The schedule's own slots in the Full Inventory's item block, line 2:
  // the item's reference and its number of pieces of evidence.
  int item_ref = -1, item_evidence = -1;
};
// Built for the schedule's row (its title and the item box's headings).
ClaimImages BuildClaimImages(const ReportDef& def);
// Adds the item block's own slots (item_ref, item_evidence) to the item
// block of the run.
void AddItemSlots(ClaimImages* im, rt::Section* item);

// The texts of the page header's scope and basis slots.
std::string ScopeText(const ClaimRequest& r);
std::string BasisText(const ClaimRequest& r);

// The schedule's own blocks, filled from the household's figures.
struct PolicyShown {
  bool in_force = false;
  std::string number;   // cp437
  std::string insurer;  // cp437
  int32_t inception = 0, expiry = 0;
  int64_t sum_insured = 0, excess = 0;
};
void FillCover(ClaimImages* im, const std::string& cover_name,
               const PolicyShown& policy, int32_t loss_date);
void FillSettlement(ClaimImages* im, const std::string& cover_name,
                    const PolicyShown& policy, const household::Settlement& s);
void FillClosing(ClaimImages* im, int64_t items, int64_t total);
// "Ref 1234" and "Evidence  3" in the item block; "#" where a number does
// not fit, "?" for evidence that could not be read (count < 0).
void FillItemEvidence(ClaimImages* im, rt::Section* item, uint32_t ref,
                      int count);
// The reference alone, the count left as it stands.
void FillItemRef(ClaimImages* im, rt::Section* item, uint32_t ref);
void FillIndexRow(ClaimImages* im, const household::EvidencePiece& piece);

// The schedule's rows as the run prints them, for a spreadsheet: every item
// claimed and every insurance type's settlement. Texts are code page 437.
struct ClaimItemRow {
  std::string cover, location, owner, description, serial;
  int32_t acquired = 0;
  int64_t value = 0;  // on the claim's basis
  uint32_t reference = 0;
  int evidence = 0;  // pieces of evidence kept with the item; -1 unreadable
};
struct ClaimSettlementRow {
  std::string cover;
  PolicyShown policy;
  household::Settlement settlement;
};
class ClaimRows {
 public:
  virtual ~ClaimRows() = default;
  virtual void Item(const ClaimItemRow& row) = 0;
  virtual void Settlement(const ClaimSettlementRow& row) = 0;
};

// The report row and its run: the request is the one set last; rows, when
// given, receive what is printed.
extern const ReportDef kClaimSchedule;
void RunClaim(const ClaimRequest& request, ClaimRows* rows = nullptr);

}  // namespace hinv::rpt

#endif  // HINV_REPORTS_CLAIM_SCHEDULE_H_
