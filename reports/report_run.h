// The report run shared by the five reports: device check, layout with the
// append marker kept beside REPORT_DEVICE, progress window with estimates,
// item loop with look-ups, after-print check for the reject key, total
// block. Each report is one ReportDef row.
#ifndef HINV_REPORTS_REPORT_RUN_H_
#define HINV_REPORTS_REPORT_RUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "household/dimensions.h"
#include "reference/procedures.h"
#include "runtime/base/picture.h"
#include "runtime/print/report.h"
#include "runtime/screen/window.h"

namespace hinv::rpt {

// Which items a report prints.
enum class Selection {
  kAll,       // every item, in ITE:ITEM_KEY order
  kSerial,    // items whose ITE:SER_NO is not blank
  kCover,     // the items of one picked cover type
  kOwner,     // of one picked owner
  kLocation,  // of one picked location
  kClaim,     // the items its member takes, in ITE:COVER_KEY order
};

// A name an item block shows, got through the item's reference: the
// household dimensions kLocation, kOwner and kCover.
using Name = household::Dimension;

enum class PageHeader {
  kDated,    // 7 lines: date, title, time, blank lines, column headings
  kPlain,    // 6 lines: title only, then the column headings
  kGrouped,  // 3 lines: date, title, time; headings in the group header
};

class ReportMember;

// A report's row. A field a row leaves out has the value below: the item
// box shows the location above the owner, as the Full Inventory does, and
// there is no group name.
struct ReportDef {
  Selection selection;
  int page_length;
  PageHeader header;
  const char* title;
  int title_col;
  // First column of the two heading lines.
  const char* heading1 = "Location";
  int heading1_col = 11;
  const char* heading2 = "Owner";
  int heading2_col = 13;
  // The first slot of item block lines 1 and 2.
  Name name1 = Name::kLocation;
  Name name2 = Name::kOwner;
  uint8_t rule_cross = 0xC5;   // item block line 3, column 28
  bool plain_amounts = false;  // amounts without pound sign (the cover report)
  // Total block: label and where the group name stands (width 0: none).
  const char* total_label = "";
  int total_label_col = 1;
  int total_name_col = 0;
  int name_width = 0;  // group name width (group header and total block)
  int group_header_name_col = 0;
  // A report with a page header and blocks of its own (none: a listing
  // with a total block).
  ReportMember* member = nullptr;
};

// The built sections of a report and their slots.
struct ReportImages {
  rt::Section header;
  int header_date = -1;
  int header_time = -1;
  rt::Section group_header;
  int group_name = -1;
  rt::Section item;
  int item_name1 = -1, item_item = -1, item_serial = -1;
  int item_name2 = -1, item_date = -1, item_value = -1;
  rt::Section separator;
  rt::Section total;
  int total_name = -1, total_value = -1, total_extent = -1, total_excess = -1;
  rt::Section footer;
};
ReportImages BuildImages(const ReportDef& def);

// A report that chooses its items, the value each shows, and prints blocks
// of its own between and after them (the claim schedule). The run keeps
// the device check, the pages, the progress window and the reject key.
class ReportMember {
 public:
  // Prints a section of the member's; false when the run is to end.
  using Print = std::function<bool(const rt::Section&)>;
  virtual ~ReportMember() = default;
  // Before the first read: may put its own page header into the images.
  virtual void Start(ReportImages* images) = 0;
  // With an item read into ITE: whether its block is printed.
  virtual bool Take() = 0;
  // Before a taken item's block, and the value the block shows.
  virtual bool BeforeItem(const Print& print) = 0;
  virtual int64_t Value() const = 0;
  // After the last item, in place of the total block.
  virtual bool Finish(const Print& print) = 0;
  // Why BeforeItem ended the run, when a record of the member's own could
  // not be read; OK otherwise. The report then ends as it does for an item
  // that cannot be read: the page footer, no closing block, the reason.
  virtual rt::Status Failure() const { return rt::Status::OK(); }
};

// The progress window is brought up to date, drawn, and the keyboard looked
// at, when a screen frame is due (rt::FramePacer, about 30 times a second)
// and after the last item; the keyboard is also looked at after every
// section but the item blocks.

// Runs one report; the grouped ones first let the user pick the group.
void RunReport(const ReportDef& def);

// A line of its own at the foot of a report, after its last block, inside
// the blocks' frames: what the report had to leave out or in doubt.
rt::Section FootLine(const std::string& text);

// The report rows.
extern const ReportDef kFullInventory;
extern const ReportDef kSerialNumbers;
extern const ReportDef kByCover;
extern const ReportDef kByOwner;
extern const ReportDef kByLocation;

// The pick list of a grouped report (the cover, owner and location browses
// in pick mode); tests put a stand-in in its place. Returns the one before.
using Browse = ref::Chooser;
Browse SetGroupBrowse(Selection s, Browse browse);

// Tells why a report ended short of items that could not be read: in a
// refusal window, unless a reporter is set (the command-line tool prints
// it). nullptr puts the window back; returns the one before.
using ReadFailureReporter = void (*)(const std::string& reason);
ReadFailureReporter SetReadFailureReporter(ReadFailureReporter reporter);

// The progress window, identical in all five reports: centred, 12 x 31.
// Counts, percentage and times stay blank until the first update.
class ProgressWindow {
 public:
  ProgressWindow();
  ~ProgressWindow();
  void ShowName(const std::string& name);
  // Shows the expected count, takes and shows the start time and date.
  void Start(int32_t expected);
  // The state after the last printed item: date, time, counts and
  // estimates; drawn at once.
  void Update(int32_t processed);

 private:
  static constexpr uint8_t kText = 0x0C;
  static constexpr uint8_t kFrame = 0x0E;
  static constexpr uint8_t kTitle = 0x4E;
  std::unique_ptr<rt::Window> w_;
  int32_t expected_ = 0;
  int32_t start_time_ = 0;
  int32_t start_date_ = 0;
  int32_t today_ = 0;
  int32_t now_ = 0;
  int32_t shown_date_ = -1;
  int32_t shown_second_ = -1;
  int shown_percent_ = -1;
  int64_t shown_time_[4] = {-1, -1, -1, -1};
  void ShowTime(int which, int row, int64_t seconds);
};

// The progress window's time fields: whole seconds of hundredths, hh:mm:ss,
// hours past 23 going on, negative as 00:00:00.
std::string ProgressTime(double hundredths);
// The item block's amount and date, formatted without the picture engine
// (the same text as rt::Picture::Money(width, ...) or the plain amount
// picture, and as rt::FormatDate): right-aligned with "," between
// thousands, the pound sign directly before the first digit when asked
// for; "#" in every place when it does not fit.
std::string AmountText(int64_t pence, int width, bool pound);
std::string DateText(int32_t day_number);
// The same written over the width (8 for a date) bytes at out.
void PutAmount(int64_t pence, int width, bool pound, char* out);
void PutDate(int32_t day_number, char* out);
// The count format: 9 places, right-aligned, "," between thousands; "#"
// when it does not fit.
std::string ProgressCount(int32_t n);

}  // namespace hinv::rpt

#endif  // HINV_REPORTS_REPORT_RUN_H_
