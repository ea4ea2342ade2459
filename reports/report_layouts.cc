// The byte images of the five reports, built from their table rows.
#include <string>

#include "reports/report_run.h"
#include "runtime/base/values.h"

namespace hinv::rpt {

namespace {

// Box characters, code page 437.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8',
               kBottomRight = '\xBC', kDoubleH = '\xCD', kDoubleV = '\xBA',
               kSingleV = '\xB3', kSingleH = '\xC4', kDownT = '\xD1',
               kCrossDS = '\xD8', kUpT = '\xCF', kLeftT = '\xCC',
               kRightT = '\xB9', kLeftTS = '\xC7', kRightTS = '\xB6',
               kCross = '\xC5';

constexpr int kWidth = 80;

// One line of text; columns count from 1.
class Line {
 public:
  explicit Line(int width = kWidth) : text_(width, ' ') {}
  Line& At(int col, std::string_view text) {
    text_.replace(col - 1, text.size(), text);
    return *this;
  }
  Line& At(int col, char c) {
    text_[col - 1] = c;
    return *this;
  }
  Line& Fill(int from, int to, char c) {
    for (int col = from; col <= to; ++col) text_[col - 1] = c;
    return *this;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// A rule across the box: left, fill, the characters at 28 and 65, right.
// A zero at 28 means the rule runs through.
std::string Rule(char left, char fill, char at28, char at65, char right) {
  Line l;
  l.At(1, left).Fill(2, 79, fill).At(65, at65).At(80, right);
  if (at28) l.At(28, at28);
  return l.str();
}

// A line of the three columns with optional texts in them.
Line Columns() {
  Line l;
  l.At(1, kDoubleV).At(28, kSingleV).At(65, kSingleV).At(80, kDoubleV);
  return l;
}

// A line of the total box: only the divider at 65.
Line TotalColumns() {
  Line l;
  l.At(1, kDoubleV).At(65, kSingleV).At(80, kDoubleV);
  return l;
}

// The box top, the two heading lines and the rule under them.
struct Headings {
  std::string top, first, second, under;
};
Headings MakeHeadings(const ReportDef& def) {
  Headings h;
  h.top = Rule(kTopLeft, kDoubleH, kDownT, kDownT, kTopRight);
  h.first = Columns()
                .At(def.heading1_col, def.heading1)
                .At(45, "Item")
                .At(67, "Serial Number")
                .str();
  h.second = Columns()
                 .At(def.heading2_col, def.heading2)
                 .At(39, "Acquisition date")
                 .At(69, "Value")
                 .str();
  h.under = Rule(kLeftT, kDoubleH, kCrossDS, kCrossDS, kRightT);
  return h;
}

// Where the name an item block shows stands on its line.
struct NameSlot {
  int col, width;
};
NameSlot SlotOf(Name n) {
  return n == Name::kLocation ? NameSlot{3, 25} : NameSlot{5, 20};
}

void BuildHeader(const ReportDef& def, ReportImages* im) {
  Headings h = MakeHeadings(def);
  switch (def.header) {
    case PageHeader::kDated: {
      std::string l1 = Line().At(def.title_col, def.title).str();
      im->header = rt::Section(l1 + "\n\n\n\r" + h.top + "\n\r" + h.first +
                               "\n\r" + h.second + "\n\r" + h.under + "\r\n\r");
      im->header_date = im->header.AddSlot(1, 1, 8);
      im->header_time = im->header.AddSlot(1, 73, 8);
      break;
    }
    case PageHeader::kPlain: {
      int len = def.title_col - 1 +
                static_cast<int>(std::string_view(def.title).size());
      std::string l1 = Line(len).At(def.title_col, def.title).str();
      im->header = rt::Section(l1 + "\n\n\r" + h.top + "\n\r" + h.first +
                               "\n\r" + h.second + "\n\r" + h.under + "\r\n\r");
      break;
    }
    case PageHeader::kGrouped: {
      std::string l1 = Line().At(def.title_col, def.title).str();
      im->header = rt::Section(l1 + "\r\n\n\n\r");
      im->header_date = im->header.AddSlot(1, 1, 8);
      im->header_time = im->header.AddSlot(1, 73, 8);
      int len = def.group_header_name_col + def.name_width - 1;
      im->group_header =
          rt::Section(Line(len).str() + "\n\r" + h.top + "\n\r" + h.first +
                      "\n\r" + h.second + "\n\r" + h.under + "\r\n\r");
      im->group_name = im->group_header.AddSlot(1, def.group_header_name_col,
                                                def.name_width);
      break;
    }
  }
}

void BuildItem(const ReportDef& def, ReportImages* im) {
  std::string l1 = Columns().str();
  std::string l2 = Columns().str();
  std::string l3 = Rule(kLeftTS, kSingleH, def.rule_cross, kCross, kRightTS);
  im->item = rt::Section(l1 + "\n\r" + l2 + "\n\r" + l3 + "\r\n\r");
  NameSlot n1 = SlotOf(def.name1);
  NameSlot n2 = SlotOf(def.name2);
  im->item_name1 = im->item.AddSlot(1, n1.col, n1.width);
  im->item_item = im->item.AddSlot(1, 30, 35);
  im->item_serial = im->item.AddSlot(1, 67, 12);
  im->item_name2 = im->item.AddSlot(2, n2.col, n2.width);
  im->item_date = im->item.AddSlot(2, 43, 8);
  im->item_value = im->item.AddSlot(2, 68, 10);
}

void BuildTotal(const ReportDef& def, ReportImages* im) {
  std::string bottom = Rule(kBottomLeft, kDoubleH, 0, kUpT, kBottomRight);
  std::string l_total =
      TotalColumns().At(def.total_label_col, def.total_label).str();
  if (def.selection == Selection::kCover) {
    // No top rule: the last item block's rule stands above it.
    std::string l_extent = TotalColumns().At(47, "Extent of cover").str();
    std::string l_excess = TotalColumns().At(47, "Cover exceeded by").str();
    im->total = rt::Section(l_total + "\n\r" + l_extent + "\n\r" + l_excess +
                            "\n\r" + bottom + "\r\n\r");
    im->total_extent = im->total.AddSlot(2, 67, 12);
    im->total_excess = im->total.AddSlot(3, 68, 11);
  } else {
    std::string top = Rule(kLeftT, kDoubleH, 0, kDownT, kRightT);
    im->total =
        rt::Section(top + "\n\r" + l_total + "\n\r" + bottom + "\r\n\r");
  }
  int total_line = def.selection == Selection::kCover ? 1 : 2;
  if (def.name_width > 0) {
    im->total_name =
        im->total.AddSlot(total_line, def.total_name_col, def.name_width);
  }
  im->total_value = im->total.AddSlot(total_line, 67, 13);
}

}  // namespace

ReportImages BuildImages(const ReportDef& def) {
  ReportImages im;
  BuildHeader(def, &im);
  BuildItem(def, &im);
  BuildTotal(def, &im);
  im.separator = rt::Section("\r");
  im.footer = rt::Section("\r\n\r\f\r");
  return im;
}

constexpr uint8_t kItemCross = 0xC5, kItemUp = 0xC1;

const ReportDef kFullInventory = {
    .selection = Selection::kAll,
    .page_length = 51,
    .header = PageHeader::kDated,
    .title = "Full Inventory",
    .title_col = 37,
    .heading1 = "Location",
    .heading1_col = 11,
    .heading2 = "Owner",
    .heading2_col = 13,
    .name1 = Name::kLocation,
    .name2 = Name::kOwner,
    .rule_cross = kItemCross,
    .plain_amounts = false,
    .total_label = "Total value of Inventory:",
    .total_label_col = 21,
    .total_name_col = 0,
    .name_width = 0,
    .group_header_name_col = 0,
};

const ReportDef kSerialNumbers = {
    .selection = Selection::kSerial,
    .page_length = 52,
    .header = PageHeader::kPlain,
    .title = "Items With Serial Numbers",
    .title_col = 29,
    .heading1 = "Location",
    .heading1_col = 11,
    .heading2 = "Owner",
    .heading2_col = 13,
    .name1 = Name::kLocation,
    .name2 = Name::kOwner,
    .rule_cross = kItemCross,
    .plain_amounts = false,
    .total_label = "Total value of serialised Items:",
    .total_label_col = 18,
    .total_name_col = 0,
    .name_width = 0,
    .group_header_name_col = 0,
};

const ReportDef kByCover = {
    .selection = Selection::kCover,
    .page_length = 55,
    .header = PageHeader::kGrouped,
    .title = "Inventory By Insurance Cover",
    .title_col = 29,
    .heading1 = "Location",
    .heading1_col = 11,
    .heading2 = "Owner",
    .heading2_col = 13,
    .name1 = Name::kLocation,
    .name2 = Name::kOwner,
    .rule_cross = kItemUp,
    .plain_amounts = true,
    .total_label = "Total value of Inventory covered by",
    .total_label_col = 6,
    .total_name_col = 42,
    .name_width = 20,
    .group_header_name_col = 33,
};

const ReportDef kByOwner = {
    .selection = Selection::kOwner,
    .page_length = 55,
    .header = PageHeader::kGrouped,
    .title = "Inventory By Ownership",
    .title_col = 30,
    .heading1 = "Location",
    .heading1_col = 11,
    .heading2 = "Insurance Cover",
    .heading2_col = 8,
    .name1 = Name::kLocation,
    .name2 = Name::kCover,
    .rule_cross = kItemCross,
    .plain_amounts = false,
    .total_label = "Total value of Inventory owned by",
    .total_label_col = 7,
    .total_name_col = 41,
    .name_width = 20,
    .group_header_name_col = 31,
};

const ReportDef kByLocation = {
    .selection = Selection::kLocation,
    .page_length = 55,
    .header = PageHeader::kGrouped,
    .title = "Inventory By Location",
    .title_col = 31,
    .heading1 = "Owner",
    .heading1_col = 13,
    .heading2 = "Insurance Cover",
    .heading2_col = 8,
    .name1 = Name::kOwner,
    .name2 = Name::kCover,
    .rule_cross = kItemCross,
    .plain_amounts = false,
    .total_label = "Total value of Inventory Located at",
    .total_label_col = 3,
    .total_name_col = 39,
    .name_width = 25,
    .group_header_name_col = 29,
};

}  // namespace hinv::rpt
