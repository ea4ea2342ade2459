// The four inventory browses: one table row each.
#include "data/files.h"
#include "data/globals.h"
#include "inventory/browse.h"
#include "inventory/procedures.h"
#include "reference/procedures.h"

namespace hinv::inv {

namespace {

using P = PanelValue;

// The location and cover lists both copy this layout, so a changed column moves in both. The texts
// and columns depend on each other: the second text starts at 29 and ends with its "=" at 48, and
// the "%" stands at 53, which leaves 50 to 52 for a percentage of up to three digits. The third
// text has its "Average value" begin at 61, the same column as average_col.
const TotalsLayout& GroupedTotals() {
  static const TotalsLayout t{.texts = {{"Totals:     Value", 2},
                                        {"# Items  /  Total  =", 29},
                                        {"%       Average value", 53}},
                              .percent_col = 50,
                              .value_col = 9,
                              .count_col = 27,
                              .total_col = 38,
                              .average_col = 61};
  return t;
}

}  // namespace

// The kDescription group makes this list ungrouped, so Run never reaches PickGroup and the null
// picker is not called. A total_col of 0 drops the total and the percentage, which would compare
// the full list with itself. In the panel, "Date item Acquired" fills columns 52 to 69 and its
// colon is a separate label at 70, in line with the colon of the "Disposed" label below.
const BrowseMember& MainItemsMember() {
  // Built on the first call and kept for the life of the program, which matters because the browse
  // holds a reference to the table and not a copy.
  static const BrowseMember m{
      .title = "Item Inventory",
      .help = "SHOW_ITE",
      .window_attr = 0x31,  // blue on cyan
      .bar_attr = 0x1F,     // bar: bright white on blue, visible on cyan
      .panel_frame = rt::Frame::kDouble,
      .panel_box_attr = 0x3A,  // panel box light green on cyan
      // Panel texts, labels and values, yellow on cyan.
      .panel_label_attr = 0x3E,
      .panel_value_attr = 0x3E,
      .other_details = true,
      .policy_block = false,
      .group = household::Dimension::kDescription,
      .picker = nullptr,
      .count_variable = nullptr,
      .totals = {.texts = {{"Totals:            Value                 # Items  "
                            "       Average "
                            "value",
                            2}},
                 .percent_col = 0,
                 .value_col = 16,
                 .count_col = 41,
                 .total_col = 0,
                 .average_col = 59},
      .panel =
          {
              {P::kLocation, "Location", 5, 62, 6, 53, 25},
              {P::kAcquired, "Date item Acquired", 8, 52, 8, 72, 8},
              {P::kLabel, ":", 8, 70, 0, 0, 0},
              {P::kDisposed, "Date item Disposed:", 9, 52, 9, 72, 8},
              {P::kCover, "Type of Insurance cover", 11, 55, 12, 55, 20},
              {P::kSerial, "Serial number:", 14, 53, 14, 68, 12},
              {P::kOwner, "Item Owner", 16, 61, 17, 55, 20},
              {P::kLabel, "Record last updated", 19, 57, 0, 0, 0},
              {P::kUpdateDate, "on ", 20, 61, 20, 64, 8},
              {P::kUpdateTime, "at", 21, 61, 21, 64, 8},
          },
  };
  return m;
}

// The group, picker and count variable must belong to the same dimension: PickGroup runs the
// picker and then reads the chosen number through the group. With a picker for another dimension,
// the list would show whichever location record happened to be in the buffer.
const BrowseMember& ItemsInRnoMember() {
  static const BrowseMember m{
      .title = "Location Inventory",
      .help = "SHOW_ITE",
      .window_attr = 0x02,  // green on black
      .bar_attr = 0x30,
      .panel_frame = rt::Frame::kDouble,
      .panel_box_attr = 0x0E,  // yellow panel
      .panel_label_attr = 0x0E,
      .panel_value_attr = 0x0F,  // values bright white
      .other_details = true,
      .policy_block = false,
      .group = household::Dimension::kLocation,
      .picker = &ref::ChooseRoom,
      .count_variable = &data::G.LOCATION_COUNT,
      .totals = GroupedTotals(),
      .panel =
          {
              {P::kLocation, "Location", 5, 62, 6, 53, 25},
              {P::kAcquired, "Date item Acquired:", 8, 52, 8, 72, 8},
              {P::kDisposed, "Date item Disposed:", 9, 52, 9, 72, 8},
              {P::kCover, "Type of Insurance cover", 11, 55, 12, 55, 20},
              {P::kSerial, "Serial number: ", 14, 53, 14, 68, 12},
              {P::kOwner, "Item Owner", 16, 61, 17, 55, 20},
              {P::kLabel, "Record last updated", 19, 57, 0, 0, 0},
              {P::kUpdateDate, "On", 20, 61, 20, 64, 8},
              {P::kUpdateTime, "At", 21, 61, 21, 64, 8},
          },
  };
  return m;
}

// With policy_block set, PickGroup clears POL before the picker runs, so no policy from earlier
// work is left in it. The panel has no "Other Details" heading and starts at row 3, two rows above
// those of the other lists. "Policy: " and "Value : " are plain labels, whose zero value positions
// mean that the table itself places nothing beside them.
const BrowseMember& MainItemsIMember() {
  static const BrowseMember m{
      .title = "Cover Inventory",
      .help = "SHOW_INS",
      .window_attr = 0x0E,  // yellow on black
      .bar_attr = 0x30,
      .panel_frame = rt::Frame::kSingle,
      .panel_box_attr = 0x0A,  // light green panel box
      .panel_label_attr = 0x0E,
      .panel_value_attr = 0x0F,
      .other_details = false,
      .policy_block = true,
      .group = household::Dimension::kCover,
      .picker = &ref::ChooseCover,
      .count_variable = &data::G.COVER_COUNT,
      .totals = GroupedTotals(),
      .panel =
          {
              {P::kCover, "Insurance cover", 3, 52, 4, 52, 20},
              {P::kLabel, "Policy: ", 5, 52, 0, 0, 0},
              {P::kLabel, "Value : ", 6, 52, 0, 0, 0},
              {P::kAcquired, "Date item Acquired", 8, 52, 8, 72, 8},
              {P::kLabel, ":", 8, 70, 0, 0, 0},
              {P::kDisposed, "Date item Disposed:", 9, 52, 9, 72, 8},
              {P::kOwner, "Item Owner", 11, 61, 12, 56, 20},
              {P::kSerial, "Serial number:", 14, 53, 14, 68, 12},
              {P::kLocation, "Location", 16, 62, 17, 53, 25},
              {P::kLabel, "Record last updated", 19, 57, 0, 0, 0},
              {P::kUpdateDate, "on ", 20, 61, 20, 64, 8},
              {P::kUpdateTime, "at ", 21, 61, 21, 64, 8},
          },
  };
  return m;
}

// This list has its own totals layout, with the item count, total and percentage set two or three
// columns further left than in the shared one. The "%" moves from 53 to 51, and two more blanks
// after it keep "Average value" at column 61, above its figure.
const BrowseMember& ShowItemsOMember() {
  static const BrowseMember m{
      .title = "Owner Inventory",
      .help = "SHOW_INS",
      .window_attr = 0x0A,  // light green on black
      .bar_attr = 0x30,
      .panel_frame = rt::Frame::kDouble,
      .panel_box_attr = 0x0E,
      .panel_label_attr = 0x0A,
      .panel_value_attr = 0x0E,  // values yellow
      .other_details = true,
      .policy_block = false,
      .group = household::Dimension::kOwner,
      .picker = &ref::ChooseOwner,
      .count_variable = &data::G.OWNER_COUNT,
      .totals = {.texts = {{"Totals:   Value", 2},
                           {"# Items  /  Total  =", 27},
                           {"%         Average value", 51}},
                 .percent_col = 48,
                 .value_col = 7,
                 .count_col = 25,
                 .total_col = 35,
                 .average_col = 61},
      .panel =
          {
              {P::kOwner, "Item Owner", 5, 61, 6, 55, 20},
              {P::kAcquired, "Date item Acquired: ", 8, 52, 8, 72, 8},
              {P::kDisposed, "Date item Disposed: ", 9, 52, 9, 72, 8},
              {P::kCover, "Type of Insurance cover", 11, 55, 12, 55, 20},
              {P::kSerial, "Serial number:", 14, 53, 14, 68, 12},
              {P::kLocation, "Location", 16, 62, 17, 53, 25},
              {P::kLabel, "Record last updated", 19, 57, 0, 0, 0},
              {P::kUpdateDate, "on ", 20, 61, 20, 64, 8},
              {P::kUpdateTime, "at ", 21, 61, 21, 64, 8},
          },
  };
  return m;
}

// Each call builds a new browse object, so the bar, group, locator and totals start afresh; only
// the member table is shared between calls.
void MAIN_ITEMS() { RunInventoryBrowse(MainItemsMember()); }
void ITEMS_IN_RNO() { RunInventoryBrowse(ItemsInRnoMember()); }
void MAIN_ITEMS_I() { RunInventoryBrowse(MainItemsIMember()); }
void SHOW_ITEMS_O() { RunInventoryBrowse(ShowItemsOMember()); }

}  // namespace hinv::inv
