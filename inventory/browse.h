// The inventory browse: one engine for the four inventory lists of the main
// menu (every item, and the items of one location, cover type or owner).
// Each member is a row of a table (layout, colours, group, order key); the
// page mechanics, the totals and the keys are shared.
#ifndef HINV_INVENTORY_BROWSE_H_
#define HINV_INVENTORY_BROWSE_H_

#include <cstdint>
#include <vector>

#include "household/dimensions.h"
#include "reference/procedures.h"
#include "runtime/screen/window.h"

namespace hinv::inv {

// What a panel line shows.
enum class PanelValue {
  kLabel,       // the label alone
  kLocation,    // LOC:ROOM, centred
  kCover,       // COV:INS_DESC, centred
  kOwner,       // OWN:OWNER, centred
  kAcquired,    // ITE:DATE_ACQUIRD
  kDisposed,    // ITE:DATE_DESPOSD
  kSerial,      // ITE:SER_NO
  kUpdateDate,  // ITE:UPDATE_DATE
  kUpdateTime,  // ITE:LAST_TIME
};

struct PanelLine {
  PanelValue value;
  const char* label;  // may be empty
  int label_row;
  int label_col;
  int value_row;
  int value_col;
  int value_width;
};

// Row 23 texts and row 24 columns of the totals lines. total_col 0: the
// member shows neither Total nor the percentage.
struct TotalsLayout {
  struct Text {
    const char* text;
    int col;
  };
  std::vector<Text> texts;  // row 23
  int percent_col;
  int value_col;  // row 24
  int count_col;
  int total_col;
  int average_col;
};

struct BrowseMember {
  const char* title;
  const char* help;
  uint8_t window_attr;
  uint8_t bar_attr;
  rt::Frame panel_frame;
  uint8_t panel_box_attr;
  uint8_t panel_label_attr;
  uint8_t panel_value_attr;
  bool other_details;  // "Other Details" heading at the panel's top
  bool policy_block;   // the cover inventory's policy block
  // The group the list shows (kDescription: every item); the list is in
  // the order of the dimension's item key.
  household::Dimension group;
  ref::Chooser picker;      // reference browse that picks the group
  int32_t* count_variable;  // set to the item count at every refresh
  TotalsLayout totals;
  std::vector<PanelLine> panel;
};

const BrowseMember& MainItemsMember();
const BrowseMember& ItemsInRnoMember();
const BrowseMember& MainItemsIMember();
const BrowseMember& ShowItemsOMember();

// Runs one browse call of the member.
void RunInventoryBrowse(const BrowseMember& member);

// Display rules of the totals, exposed for tests: the average rounds half up
// to the penny, the percentage is cut; both are 0 over zero items.
int64_t AveragePence(int64_t total_pence, int64_t count);
int64_t PercentOf(int64_t count, int64_t total);
// Whether the listed items are worth more than a positive sum insured.
bool UnderInsured(int64_t total_pence, int64_t sum_insured_pence);

}  // namespace hinv::inv

#endif  // HINV_INVENTORY_BROWSE_H_
