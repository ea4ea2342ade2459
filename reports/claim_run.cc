// The Claim Schedule as a member of the report run: one walk of the items in
// insurance-type order, each type's value at risk added up from every item
// held on the date of loss, the scope's items printed, and each type's
// settlement printed once its last item has been read. Each item block
// shows the item's reference and how many pieces of evidence are kept with
// it; the schedule ends with the index of that evidence.
#include <algorithm>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/globals.h"
#include "household/claim.h"
#include "household/damaged.h"
#include "household/dimensions.h"
#include "household/evidence.h"
#include "household/policies.h"
#include "household/references.h"
#include "reports/claim_schedule.h"
#include "reports/report_run.h"
#include "runtime/base/values.h"

namespace hinv::rpt {

namespace {

using data::INS;
using data::ITE;
using data::POL;

// The policy of an insurance type in force on a day, with its insurer; a
// policy or insurer that cannot be read (not one that is not there) sets
// *failure.
PolicyShown PolicyShownFor(uint8_t cover, int32_t day, rt::Status* failure) {
  PolicyShown p;
  const rt::Status read = household::PolicyFor(cover);
  if (!read.ok() && read.code() != rt::kRecordNotFound) *failure = read;
  if (!read.ok() || !household::InForce(day)) return p;
  p.in_force = true;
  p.number = POL.POL_NUM.get();
  p.inception = POL.START_DATE;
  p.expiry = POL.END_DATE;
  p.sum_insured = POL.XTENT_VALUE;
  p.excess = POL.XS;
  const household::NumberedFile* insurers =
      household::NumberedFileOf(data::INSURERS);
  if (insurers == nullptr) return p;
  const rt::Status insurer =
      household::FindById(*insurers, POL.INSURER_ID.get());
  if (insurer.ok()) {
    p.insurer = INS.NAME.get();
  } else if (insurer.code() != rt::kRecordNotFound) {
    *failure = insurer;
  }
  return p;
}

class ClaimMember : public ReportMember {
 public:
  void Set(const ClaimRequest& r, ClaimRows* rows) {
    request_ = r;
    rows_ = rows;
  }

  void Start(ReportImages* images) override {
    im_ = BuildClaimImages(kClaimSchedule);
    item_ = &images->item;
    AddItemSlots(&im_, item_);
    images->header = im_.header;
    images->header_date = im_.header_date;
    images->header_time = im_.header_time;
    rt::Section& h = images->header;
    h.Set(im_.reference, request_.reference);
    h.Set(im_.loss_date, DateText(request_.loss_date));
    h.Set(im_.scope, ScopeText(request_));
    h.Set(im_.basis, BasisText(request_));
    current_ = Group{};
    pending_ = Group{};
    items_ = 0;
    total_ = 0;
    index_.clear();
    evidence_failure_ = rt::Status::OK();
    failure_ = rt::Status::OK();
    // Nothing changes the files while the report runs.
    keeps_no_evidence_ = household::KeepsNoEvidence();
    // Then every item block shows a count of 0, set here once.
    if (keeps_no_evidence_) FillItemEvidence(&im_, item_, 0, 0);
  }

  bool Take() override {
    if (!current_.started || ITE.COVER.get() != current_.cover) {
      CloseGroup();
      current_ = Group{};
      current_.started = true;
      current_.cover = ITE.COVER.get();
    }
    if (!household::HeldOn(ITE.DATE_ACQUIRD, ITE.DATE_DESPOSD,
                           request_.loss_date)) {
      return false;
    }
    value_ =
        household::ClaimValue(ITE.VALUE, ITE.DATE_ACQUIRD, request_.loss_date,
                              request_.basis, request_.percent);
    current_.at_risk += value_;
    if (!InScope()) return false;
    current_.claimed += value_;
    ++current_.items;
    return true;
  }

  bool BeforeItem(const Print& print) override {
    if (pending_.items > 0) {
      if (!PrintSettlement(pending_, print)) return false;
      pending_ = Group{};
    }
    TakeEvidence();
    if (current_.header_printed) {
      ReportItem();
      return true;
    }
    current_.header_printed = true;
    current_.name =
        household::NameOf(household::Dimension::kCover, current_.cover);
    current_.policy =
        PolicyShownFor(current_.cover, request_.loss_date, &failure_);
    // Never "NO POLICY IN FORCE" for a policy that could not be read.
    if (!failure_.ok()) return false;
    FillCover(&im_, current_.name, current_.policy, request_.loss_date);
    if (!print(im_.cover)) return false;
    ReportItem();
    return true;
  }

  // The item's row, with the names the read step looked up.
  void ReportItem() const {
    if (rows_ == nullptr) return;
    rows_->Item({.cover = current_.name,
                 .location = data::LOC.ROOM.get(),
                 .owner = data::OWN.OWNER.get(),
                 .description = ITE.ITEM.get(),
                 .serial = ITE.SER_NO.get(),
                 .acquired = ITE.DATE_ACQUIRD,
                 .value = value_,
                 .reference = ref_,
                 .evidence = evidence_});
  }

  int64_t Value() const override { return value_; }

  rt::Status Failure() const override { return failure_; }

  bool Finish(const Print& print) override {
    CloseGroup();
    if (pending_.items > 0 && !PrintSettlement(pending_, print)) return false;
    pending_ = Group{};
    FillClosing(&im_, items_, total_);
    if (!print(im_.closing) || !PrintIndex(print)) return false;
    for (const std::string& doubt : household::DamagedClaimTerms())
      if (!print(FootLine(doubt))) return false;
    return true;
  }

 private:
  // The items of one insurance type read so far.
  struct Group {
    bool started = false;
    uint8_t cover = 0;
    int64_t at_risk = 0;
    int64_t claimed = 0;
    int64_t items = 0;
    bool header_printed = false;
    std::string name;
    PolicyShown policy;
  };

  // The evidence of the item about to be printed: its count in the item
  // block, its pieces kept for the index.
  void TakeEvidence() {
    ref_ = household::CurrentItemRef();
    if (keeps_no_evidence_) {
      evidence_ = 0;
      FillItemRef(&im_, item_, ref_);
      return;
    }
    std::vector<household::EvidencePiece> pieces;
    const rt::Status s = household::ItemEvidence(ref_, &pieces);
    if (s.ok()) {
      evidence_ = static_cast<int>(pieces.size());
      index_.insert(index_.end(), pieces.begin(), pieces.end());
    } else {
      evidence_ = -1;
      if (evidence_failure_.ok()) evidence_failure_ = s;
    }
    FillItemEvidence(&im_, item_, ref_, evidence_);
  }

  // The index of the evidence of every item printed, by item reference,
  // each item's pieces in the order they were added.
  bool PrintIndex(const Print& print) {
    if (!print(im_.index_head)) return false;
    std::stable_sort(index_.begin(), index_.end(),
                     [](const household::EvidencePiece& a,
                        const household::EvidencePiece& b) {
                       return a.item_ref < b.item_ref;
                     });
    for (const household::EvidencePiece& p : index_) {
      FillIndexRow(&im_, p);
      if (!print(im_.index_row)) return false;
    }
    if (!evidence_failure_.ok()) {
      im_.index_line.Set(im_.index_text, "Evidence could not be read (" +
                                             evidence_failure_.text() +
                                             "): marked ? above");
      return print(im_.index_line);
    }
    if (!index_.empty()) return true;
    im_.index_line.Set(im_.index_text,
                       "No evidence is kept with the items claimed.");
    return print(im_.index_line);
  }

  bool InScope() const {
    return request_.scope == ClaimScope::kHousehold ||
           household::ItemId(DimensionOf(request_.scope)) == request_.scope_id;
  }

  // The type whose items have all been read: its settlement is printed
  // before the next item block or the closing block.
  void CloseGroup() {
    if (current_.items > 0) pending_ = current_;
    current_ = Group{};
  }

  bool PrintSettlement(const Group& g, const Print& print) {
    household::Cover terms;
    terms.in_force = g.policy.in_force;
    terms.sum_insured = g.policy.sum_insured;
    terms.excess = g.policy.excess;
    const household::Settlement s =
        household::Settle(g.claimed, g.at_risk, terms);
    items_ += g.items;
    total_ += s.payable;
    if (rows_ != nullptr) rows_->Settlement({g.name, g.policy, s});
    FillSettlement(&im_, g.name, g.policy, s);
    return print(im_.settlement);
  }

  ClaimRequest request_;
  ClaimRows* rows_ = nullptr;
  ClaimImages im_;
  Group current_;
  Group pending_;
  int64_t value_ = 0;
  int64_t items_ = 0;
  int64_t total_ = 0;
  rt::Section* item_ = nullptr;  // the run's item block
  uint32_t ref_ = 0;
  int evidence_ = 0;
  bool keeps_no_evidence_ = false;
  std::vector<household::EvidencePiece> index_;
  rt::Status evidence_failure_;
  rt::Status failure_;  // a policy or insurer that could not be read
};

ClaimMember& Member() {
  static ClaimMember member;
  return member;
}

}  // namespace

household::Dimension DimensionOf(ClaimScope scope) {
  switch (scope) {
    case ClaimScope::kLocation:
      return household::Dimension::kLocation;
    case ClaimScope::kOwner:
      return household::Dimension::kOwner;
    default:
      return household::Dimension::kCover;
  }
}

// Its item blocks are the Full Inventory's: the row leaves them as they are.
const ReportDef kClaimSchedule = {
    .selection = Selection::kClaim,
    .page_length = 55,
    .header = PageHeader::kDated,
    .title = "Claim Schedule",
    .title_col = 34,
    .member = &Member(),
};

void RunClaim(const ClaimRequest& request, ClaimRows* rows) {
  Member().Set(request, rows);
  RunReport(kClaimSchedule);
}

}  // namespace hinv::rpt
