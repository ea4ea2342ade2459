// The Claim Schedule as a member of the report run: one walk of the items in
// insurance-type order, each type's value at risk added up from every item
// held on the date of loss, the scope's items printed, and each type's
// settlement printed once its last item has been read.
#include <string>

#include "data/files.h"
#include "data/globals.h"
#include "household/claim.h"
#include "household/dimensions.h"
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

// The policy of an insurance type in force on a day, with its insurer.
PolicyShown PolicyShownFor(uint8_t cover, int32_t day) {
  PolicyShown p;
  if (!household::PolicyInForce(cover, day)) return p;
  p.in_force = true;
  p.number = POL.POL_NUM.get();
  p.inception = POL.START_DATE;
  p.expiry = POL.END_DATE;
  p.sum_insured = POL.XTENT_VALUE;
  p.excess = POL.XS;
  const household::NumberedFile* insurers =
      household::NumberedFileOf(data::INSURERS);
  if (insurers != nullptr &&
      household::FindById(*insurers, POL.INSURER_ID.get()).ok()) {
    p.insurer = INS.NAME.get();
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
    im_ = BuildClaimImages();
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
    if (pending_.items > 0 && !PrintSettlement(pending_, print)) return false;
    pending_ = Group{};
    if (current_.header_printed) {
      ReportItem();
      return true;
    }
    current_.header_printed = true;
    current_.name =
        household::NameOf(household::Dimension::kCover, current_.cover);
    current_.policy = PolicyShownFor(current_.cover, request_.loss_date);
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
                 .value = value_});
  }

  int64_t Value() const override { return value_; }

  bool Finish(const Print& print) override {
    CloseGroup();
    if (pending_.items > 0 && !PrintSettlement(pending_, print)) return false;
    pending_ = Group{};
    FillClosing(&im_, items_, total_);
    return print(im_.closing);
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

const ReportDef kClaimSchedule = {
    .selection = Selection::kClaim,
    .page_length = 55,
    .header = PageHeader::kDated,
    .title = "Claim Schedule",
    .title_col = 34,
    .heading1 = "Location",
    .heading1_col = 11,
    .heading2 = "Owner",
    .heading2_col = 13,
    .name1 = Name::kLocation,
    .name2 = Name::kOwner,
    .rule_cross = 0xC5,
    .plain_amounts = false,
    .total_label = "",
    .total_label_col = 1,
    .total_name_col = 0,
    .name_width = 0,
    .group_header_name_col = 0,
    .member = &Member(),
};

void RunClaim(const ClaimRequest& request, ClaimRows* rows) {
  Member().Set(request, rows);
  RunReport(kClaimSchedule);
}

}  // namespace hinv::rpt
