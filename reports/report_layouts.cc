// The byte images of the five reports, built from their table rows.
#include <string>

#include "reports/report_run.h"
#include "reports/report_sections.h"
#include "runtime/base/values.h"

namespace hinv::rpt {

namespace {

// Where the name an item block shows stands on its line.
struct NameSlot {
  // Both are in print positions, with columns counted from 1.
  int col, width;
};
// Location names get 25 positions, columns 3 to 27; any other name gets 20, columns 5 to 24. These
// widths match the name_width of the grouped reports below, so change them together.
NameSlot SlotOf(Name n) {
  return n == Name::kLocation ? NameSlot{3, 25} : NameSlot{5, 20};
}

// Fills the header section and its slots. Each Section is assigned before AddSlot is called on it,
// because a later assignment would replace the section that holds the slots.
void BuildHeader(const ReportDef& def, ReportImages* im) {
  const std::string headings = HeadingBox(def);
  switch (def.header) {
    case PageHeader::kDated: {
      std::string l1 = Line().At(def.title_col, def.title).str();
      im->header = rt::Section(l1 + "\n\n\n\r" + headings);
      im->header_date = im->header.AddSlot(1, 1, 8);
      im->header_time = im->header.AddSlot(1, 73, 8);
      break;
    }
    case PageHeader::kPlain: {
      // The line stops at the title's last character, as no time slot follows it: column 29 and 25
      // characters give 29 - 1 + 25 = 53.
      int len = def.title_col - 1 +
                static_cast<int>(std::string_view(def.title).size());
      std::string l1 = Line(len).At(def.title_col, def.title).str();
      im->header = rt::Section(l1 + "\n\n\r" + headings);
      break;
    }
    // The column headings go into the group header under the group's name, not into the page
    // header.
    case PageHeader::kGrouped: {
      std::string l1 = Line().At(def.title_col, def.title).str();
      im->header = rt::Section(l1 + "\r\n\n\n\r");
      im->header_date = im->header.AddSlot(1, 1, 8);
      im->header_time = im->header.AddSlot(1, 73, 8);
      // Just long enough for the name slot to fit: by location, 29 + 25 - 1 = 53.
      int len = def.group_header_name_col + def.name_width - 1;
      im->group_header = rt::Section(Line(len).str() + "\n\r" + headings);
      im->group_name = im->group_header.AddSlot(1, def.group_header_name_col,
                                                def.name_width);
      break;
    }
  }
}

void BuildItem(const ReportDef& def, ReportImages* im) {
  im->item = rt::Section(
      JoinLines({Columns().str(), Columns().str(),
                 Rule(kLeftTS, kSingleH, def.rule_cross, kCross, kRightTS)}));
  NameSlot n1 = SlotOf(def.name1);
  NameSlot n2 = SlotOf(def.name2);
  im->item_name1 = im->item.AddSlot(1, n1.col, n1.width);
  im->item_item = im->item.AddSlot(1, 30, 35);
  im->item_serial = im->item.AddSlot(1, 67, 12);
  im->item_name2 = im->item.AddSlot(2, n2.col, n2.width);
  im->item_date = im->item.AddSlot(2, 43, 8);
  im->item_value = im->item.AddSlot(2, 68, 10);
}

// Builds the closing box. The cover report adds two lines, the extent of cover and the excess over
// it, with slots that both end in column 78.
void BuildTotal(const ReportDef& def, ReportImages* im) {
  std::string bottom = Rule(kBottomLeft, kDoubleH, 0, kUpT, kBottomRight);
  std::string l_total =
      FigureColumns().At(def.total_label_col, def.total_label).str();
  if (def.selection == Selection::kCover) {
    // No top rule: the last item block's rule stands above it.
    im->total = rt::Section(
        JoinLines({l_total, FigureColumns().At(47, "Extent of cover").str(),
                   FigureColumns().At(47, "Cover exceeded by").str(), bottom}));
    im->total_extent = im->total.AddSlot(2, 67, 12);
    im->total_excess = im->total.AddSlot(3, 68, 11);
  } else {
    std::string top = Rule(kLeftT, kDoubleH, 0, kDownT, kRightT);
    im->total = rt::Section(JoinLines({top, l_total, bottom}));
  }
  int total_line = def.selection == Selection::kCover ? 1 : 2;
  // Only a report with a group name gets this slot. It must end before the value slot at column
  // 67: by location it covers columns 39 to 63.
  if (def.name_width > 0) {
    im->total_name =
        im->total.AddSlot(total_line, def.total_name_col, def.name_width);
  }
  im->total_value = im->total.AddSlot(total_line, 67, 13);
}

}  // namespace

// The three builders fill separate sections, so their order is free. The group header is set only
// for grouped reports.
ReportImages BuildImages(const ReportDef& def) {
  ReportImages im;
  BuildHeader(def, &im);
  BuildItem(def, &im);
  BuildTotal(def, &im);
  im.separator = rt::Section("\r");
  // The form feed ends the page.
  im.footer = rt::Section("\r\n\r\f\r");
  return im;
}

// Designated initializers must follow the order in which ReportDef declares its members.
const ReportDef kFullInventory = {
    .selection = Selection::kAll,
    .page_length = 51,
    .header = PageHeader::kDated,
    .title = "Full Inventory",
    .title_col = 37,
    .total_label = "Total value of Inventory:",
    .total_label_col = 21,
};

const ReportDef kSerialNumbers = {
    .selection = Selection::kSerial,
    .page_length = 52,
    .header = PageHeader::kPlain,
    .title = "Items With Serial Numbers",
    .title_col = 29,
    .total_label = "Total value of serialised Items:",
    .total_label_col = 18,
};

// The name column follows the label after one blank: 35 characters from column 6 end at 40, and
// the name starts at 42.
const ReportDef kByCover = {
    .selection = Selection::kCover,
    .page_length = 55,
    .header = PageHeader::kGrouped,
    .title = "Inventory By Insurance Cover",
    .title_col = 29,
    .rule_cross = 0xC1,
    .plain_amounts = true,
    .total_label = "Total value of Inventory covered by",
    .total_label_col = 6,
    .total_name_col = 42,
    .name_width = 20,
    .group_header_name_col = 33,
};

// The owner is named in the group header, so the second line of each item shows the cover.
const ReportDef kByOwner = {
    .selection = Selection::kOwner,
    .page_length = 55,
    .header = PageHeader::kGrouped,
    .title = "Inventory By Ownership",
    .title_col = 30,
    .heading2 = "Insurance Cover",
    .heading2_col = 8,
    .name2 = Name::kCover,
    .total_label = "Total value of Inventory owned by",
    .total_label_col = 7,
    .total_name_col = 41,
    .name_width = 20,
    .group_header_name_col = 31,
};

// The location is in the group header, so both item names are replaced, by owner and cover, and
// name_width is 25 to hold a location.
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
    .total_label = "Total value of Inventory Located at",
    .total_label_col = 3,
    .total_name_col = 39,
    .name_width = 25,
    .group_header_name_col = 29,
};

}  // namespace hinv::rpt
