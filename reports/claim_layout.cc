// The byte images of the Claim Schedule's own sections: page header,
// insurance-type header, settlement and closing blocks. The item block is
// the Full Inventory's. The settlement and closing blocks are tables of
// labelled rows: a new figure is a new row.
#include <cstring>
#include <string>
#include <string_view>

#include "data/evidence.h"
#include "reports/claim_schedule.h"
#include "reports/report_sections.h"
#include "runtime/base/values.h"

namespace hinv::rpt {

namespace {

// A figure row of a block: its label (a fixed text, or a slot when empty),
// and where the slot numbers go.
struct FigureRow {
  const char* label;
  int* label_slot;  // the label is a slot of this width when label is ""
  int label_width;
  int* amount_slot;
};

// The lines of a figure box: its top, a line a row, its bottom.
std::vector<std::string> FigureLines(const std::vector<FigureRow>& rows,
                                     bool top) {
  std::vector<std::string> lines;
  lines.push_back(top ? Rule(kLeftT, kDoubleH, 0, kDownT, kRightT)
                      : Rule(kTopLeft, kDoubleH, 0, kDownT, kTopRight));
  for (const FigureRow& row : rows)
    lines.push_back(FigureColumns().At(3, row.label).str());
  lines.push_back(Rule(kBottomLeft, kDoubleH, 0, kUpT, kBottomRight));
  return lines;
}

void AddFigureSlots(rt::Section* s, const std::vector<FigureRow>& rows,
                    int first_line) {
  int line = first_line;
  for (const FigureRow& row : rows) {
    if (row.label_slot != nullptr)
      *row.label_slot = s->AddSlot(line, 3, row.label_width);
    *row.amount_slot = s->AddSlot(line, 67, 13);
    ++line;
  }
}

// The evidence index: a column each for the item reference (right-aligned),
// the kind, the original name and the first 12 characters of the SHA-256.
struct IndexColumn {
  int col, width;
  const char* heading;
  bool right;
};
constexpr IndexColumn kIndexRef = {1, 10, "Item ref", true};
constexpr IndexColumn kIndexKind = {13, 9, "Kind", false};
constexpr IndexColumn kIndexName = {24, 43, "Original name", false};
constexpr IndexColumn kIndexHash = {69, 12, "SHA-256", false};
constexpr IndexColumn kIndexColumns[] = {kIndexRef, kIndexKind, kIndexName,
                                         kIndexHash};

constexpr int kItemRefCol = 30, kItemRefWidth = 11;
constexpr int kItemEvidenceCol = 53, kItemEvidenceWidth = 12;

void BuildIndex(ClaimImages* im) {
  Line heading, rule;
  for (const IndexColumn& c : kIndexColumns) {
    const int len = static_cast<int>(std::string_view(c.heading).size());
    heading.At(c.right ? c.col + c.width - len : c.col, c.heading);
    rule.Fill(c.col, c.col + c.width - 1, kSingleH);
  }
  im->index_head = rt::Section(JoinLines(
      {"", Line().At(1, "Evidence index").str(), heading.str(), rule.str()}));
  im->index_row = rt::Section(JoinLines({Line().str()}));
  int* slots[] = {&im->index_ref, &im->index_kind, &im->index_name,
                  &im->index_hash};
  for (size_t i = 0; i < std::size(kIndexColumns); ++i) {
    *slots[i] =
        im->index_row.AddSlot(1, kIndexColumns[i].col, kIndexColumns[i].width);
  }
  im->index_line = rt::Section(JoinLines({Line().str()}));
  im->index_text = im->index_line.AddSlot(1, 1, kReportWidth);
}

}  // namespace

ClaimImages BuildClaimImages(const ReportDef& def) {
  ClaimImages im;
  // Page header: date, title, time; reference and date of loss; scope and
  // basis; a blank line.
  im.header = rt::Section(
      Line().At(def.title_col, def.title).str() + "\n\r" +
      Line().At(1, "Claim reference:").At(59, "Date of loss:").str() + "\n\r" +
      Line().At(1, "Scope:").At(50, "Basis:").str() + "\r\n\n\r");
  im.header_date = im.header.AddSlot(1, 1, 8);
  im.header_time = im.header.AddSlot(1, 73, 8);
  im.reference = im.header.AddSlot(2, 18, 20);
  im.loss_date = im.header.AddSlot(2, 73, 8);
  im.scope = im.header.AddSlot(3, 8, 40);
  im.basis = im.header.AddSlot(3, 57, 24);

  // Insurance-type header: a blank line, the type, its policy and terms,
  // then the box of the item blocks with the row's headings.
  std::string above;
  for (const std::string& line :
       {std::string(), Line().At(1, "Insurance type:").str(), Line().str(),
        Line().str()}) {
    above += line + "\n\r";
  }
  im.cover = rt::Section(above + HeadingBox(def));
  im.cover_name = im.cover.AddSlot(2, 17, 20);
  im.policy = im.cover.AddSlot(3, 1, kReportWidth);
  im.terms = im.cover.AddSlot(4, 1, kReportWidth);

  // The settlement of one insurance type, every step on a row.
  const std::vector<FigureRow> settlement = {
      {"Value of the items claimed", nullptr, 0, &im.claimed},
      {"Value at risk: every item of this type held on the date", nullptr, 0,
       &im.at_risk},
      {"Sum insured", nullptr, 0, &im.sum_insured},
      {"", &im.average_label, 60, &im.averaged},
      {"Claim, at most the sum insured", nullptr, 0, &im.capped},
      {"Less the excess", nullptr, 0, &im.excess},
      {"", &im.payable_name, 60, &im.payable},
  };
  im.settlement = rt::Section(JoinLines(FigureLines(settlement, true)));
  AddFigureSlots(&im.settlement, settlement, 2);

  // The closing block: the number of items and the total of every
  // type's settlement, and how the pence were worked out.
  const std::vector<FigureRow> closing = {
      {"Items claimed", nullptr, 0, &im.items},
      {"Total settlement of every insurance type", nullptr, 0, &im.total},
  };
  std::vector<std::string> lines = FigureLines(closing, false);
  lines.push_back(
      "Exact to the penny: each proportion is applied once and rounded half "
      "up.");
  im.closing = rt::Section("\n\r" + JoinLines(lines));
  AddFigureSlots(&im.closing, closing, 3);
  BuildIndex(&im);
  return im;
}

void AddItemSlots(ClaimImages* im, rt::Section* item) {
  im->item_ref = item->AddSlot(2, kItemRefCol, kItemRefWidth);
  im->item_evidence = item->AddSlot(2, kItemEvidenceCol, kItemEvidenceWidth);
}

}  // namespace hinv::rpt

namespace hinv::rpt {

namespace {

std::string Pounds(int64_t pence) { return AmountText(pence, 13, true); }

// A text right-aligned in width places.
std::string RightIn(const std::string& text, size_t width) {
  return std::string(width - std::min(width, text.size()), ' ') + text;
}

// A number in width places, right-aligned; "#" in each when it does not fit.
std::string NumberIn(uint32_t n, size_t width) {
  const std::string text = std::to_string(n);
  return text.size() > width ? std::string(width, '#') : RightIn(text, width);
}

// A name cut to width, ending in "~" when cut.
std::string CutTo(const std::string& name, size_t width) {
  return name.size() > width ? name.substr(0, width - 1) + "~" : name;
}

// An amount without its leading blanks, for running text.
std::string PoundsInText(int64_t pence) {
  return rt::Trim(AmountText(pence, 13, true));
}

// Writes n's digits to end backwards; returns how many.
int DigitsBefore(uint32_t n, char* end) {
  int len = 0;
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
    ++len;
  } while (n > 0);
  return len;
}

}  // namespace

std::string ScopeText(const ClaimRequest& r) {
  switch (r.scope) {
    case ClaimScope::kHousehold:
      return "The whole household";
    case ClaimScope::kLocation:
      return "Location " + rt::TrimRight(r.scope_name);
    case ClaimScope::kOwner:
      return "Owner " + rt::TrimRight(r.scope_name);
    case ClaimScope::kCover:
      return "Insurance type " + rt::TrimRight(r.scope_name);
  }
  return "";
}

std::string BasisText(const ClaimRequest& r) {
  if (r.basis == household::Basis::kNewForOld) return "New for old";
  return "Indemnity, " + std::to_string(r.percent) + " % a year";
}

void FillCover(ClaimImages* im, const std::string& cover_name,
               const PolicyShown& policy, int32_t loss_date) {
  rt::Section& c = im->cover;
  c.Set(im->cover_name, cover_name);
  if (!policy.in_force) {
    c.Set(im->policy, "NO POLICY IN FORCE on " + DateText(loss_date));
    c.Set(im->terms, "");
    return;
  }
  c.Set(im->policy, "Policy " + rt::TrimRight(policy.number) + " with " +
                        rt::TrimRight(policy.insurer));
  c.Set(im->terms, "In force " + DateText(policy.inception) + " to " +
                       DateText(policy.expiry) + "; sum insured " +
                       PoundsInText(policy.sum_insured) + ", excess " +
                       PoundsInText(policy.excess));
}

void FillSettlement(ClaimImages* im, const std::string& cover_name,
                    const PolicyShown& policy, const household::Settlement& s) {
  rt::Section& t = im->settlement;
  t.Set(im->claimed, Pounds(s.claimed));
  t.Set(im->at_risk, Pounds(s.at_risk));
  t.Set(im->payable_name, "Settlement for " + rt::TrimRight(cover_name));
  t.Set(im->payable, Pounds(s.payable));
  if (!policy.in_force) {
    t.Set(im->sum_insured, "");
    t.Set(im->average_label, "NO POLICY IN FORCE: nothing is payable");
    t.Set(im->averaged, "");
    t.Set(im->capped, "");
    t.Set(im->excess, "");
    return;
  }
  t.Set(im->sum_insured, Pounds(policy.sum_insured));
  t.Set(im->average_label,
        s.average ? "Average: the claim x sum insured / value at risk"
                  : "No average: the value at risk is within the sum insured");
  t.Set(im->averaged, Pounds(s.averaged));
  t.Set(im->capped, Pounds(s.capped));
  t.Set(im->excess, Pounds(policy.excess));
}

void FillClosing(ClaimImages* im, int64_t items, int64_t total) {
  std::string count = std::to_string(items);
  std::string grouped;
  for (size_t i = 0; i < count.size(); ++i) {
    if (i > 0 && (count.size() - i) % 3 == 0) grouped += ',';
    grouped += count[i];
  }
  im->closing.Set(im->items, RightIn(grouped, 13));
  im->closing.Set(im->total, Pounds(total));
}

void FillItemRef(ClaimImages* im, rt::Section* item, uint32_t ref) {
  // Called for every item printed: the text is built in place.
  constexpr int kRefDigits = 7;
  char ref_text[4 + kRefDigits] = {'R', 'e', 'f', ' '};
  int ref_len = 0;
  if (ref != 0) {
    char digits[10];
    const int len = DigitsBefore(ref, digits + sizeof digits);
    if (len > kRefDigits) {
      std::memset(ref_text + 4, '#', kRefDigits);
      ref_len = 4 + kRefDigits;
    } else {
      std::memcpy(ref_text + 4, digits + sizeof digits - len, len);
      ref_len = 4 + len;
    }
  }
  item->Set(im->item_ref, std::string_view(ref_text, ref_len));
}

void FillItemEvidence(ClaimImages* im, rt::Section* item, uint32_t ref,
                      int count) {
  FillItemRef(im, item, ref);
  constexpr int kCountDigits = 3;
  char count_text[9 + kCountDigits] = {'E', 'v', 'i', 'd', 'e', 'n',
                                       'c', 'e', ' ', ' ', ' ', ' '};
  char* places = count_text + 9;
  if (count < 0) {
    places[kCountDigits - 1] = '?';
  } else {
    char digits[10];
    const int len =
        DigitsBefore(static_cast<uint32_t>(count), digits + sizeof digits);
    if (len > kCountDigits) {
      std::memset(places, '#', kCountDigits);
    } else {
      std::memcpy(places + kCountDigits - len, digits + sizeof digits - len,
                  len);
    }
  }
  item->Set(im->item_evidence, std::string_view(count_text, sizeof count_text));
}

void FillIndexRow(ClaimImages* im, const household::EvidencePiece& piece) {
  rt::Section& row = im->index_row;
  row.Set(im->index_ref, NumberIn(piece.item_ref, kIndexRef.width));
  row.Set(im->index_kind, data::KindName(piece.kind));
  row.Set(im->index_name, CutTo(piece.original_name, kIndexName.width));
  row.Set(im->index_hash, piece.sha256.substr(0, kIndexHash.width));
}

}  // namespace hinv::rpt
