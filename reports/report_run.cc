#include "reports/report_run.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "household/damaged.h"
#include "household/policies.h"
#include "household/references.h"
#include "reference/list_keys.h"
#include "reference/procedures.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/print/output_wait.h"
#include "runtime/screen/frame_pacer.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/window.h"

namespace hinv::rpt {

using data::G;
using data::ITE;
using data::POL;

constexpr int32_t kDayLength = 8640000;  // hundredths of a second in a day

namespace {

// Whole seconds of a progress time: negative and unknown times are 0.
int64_t WholeSeconds(double hundredths) {
  if (!std::isfinite(hundredths) || hundredths < 0) return 0;
  double seconds = std::floor(hundredths / 100);
  return seconds > 1e12 ? static_cast<int64_t>(1e12)
                        : static_cast<int64_t>(seconds);
}

std::string SecondsText(int64_t s) {
  if (s >= 100 * 3600) return std::string(8, '#');
  int h = static_cast<int>(s / 3600), m = static_cast<int>(s / 60 % 60),
      sec = static_cast<int>(s % 60);
  char out[8] = {
      static_cast<char>('0' + h / 10),   static_cast<char>('0' + h % 10),  ':',
      static_cast<char>('0' + m / 10),   static_cast<char>('0' + m % 10),  ':',
      static_cast<char>('0' + sec / 10), static_cast<char>('0' + sec % 10)};
  return std::string(out, 8);
}

// The day read last and the second it was read in.
int32_t last_second = -1;
int32_t last_today = 0;

// Forgets the day read last (a new run, or a clock set by a test).
void ResetDateAndTime() { last_second = -1; }

// Today and the time of day as one pair, also when midnight passes between
// the two readings. Today is asked again only when the second has changed.
void DateAndTime(int32_t* today, int32_t* now) {
  int32_t before = rt::Clock();
  if (before / 100 != last_second) {
    last_today = rt::Today();
    int32_t after = rt::Clock();
    if (after < before) last_today = rt::Today();
    before = after;
    last_second = after / 100;
  }
  *today = last_today;
  *now = before;
}

}  // namespace

std::string ProgressTime(double hundredths) {
  return SecondsText(WholeSeconds(hundredths));
}

void PutAmount(int64_t pence, int width, bool pound, char* out) {
  if (pence < 0) {
    std::memset(out, '#', width);
    return;
  }
  char text[32];
  int pos = sizeof text;
  int64_t whole = pence / 100;
  int cents = static_cast<int>(pence % 100);
  text[--pos] = static_cast<char>('0' + cents % 10);
  text[--pos] = static_cast<char>('0' + cents / 10);
  text[--pos] = '.';
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) text[--pos] = ',';
    text[--pos] = static_cast<char>('0' + whole % 10);
    whole /= 10;
    ++digits;
  } while (whole > 0);
  if (pound) text[--pos] = '\x9C';
  const int len = static_cast<int>(sizeof text) - pos;
  if (len > width) {
    std::memset(out, '#', width);
    return;
  }
  std::memset(out, ' ', width - len);
  std::memcpy(out + width - len, text + pos, len);
}

std::string AmountText(int64_t pence, int width, bool pound) {
  std::string out(width, ' ');
  PutAmount(pence, width, pound, out.data());
  return out;
}

namespace {

// The texts of the dates formatted before, by day number: a household's
// acquisition dates span a few decades, so each is formatted once.
struct DateEntry {
  int32_t day = 0;  // 0: empty (day 0 is blank, never looked up here)
  char text[8];
};
// 2^15 days: every day of 89 years has a place of its own (384 KB).
constexpr uint32_t kDateTexts = 32768;
DateEntry date_texts[kDateTexts];

}  // namespace

void PutDate(int32_t day_number, char* out) {
  if (day_number == 0) {
    std::memset(out, ' ', 8);
    return;
  }
  DateEntry& e = date_texts[static_cast<uint32_t>(day_number) % kDateTexts];
  if (e.day != day_number) {
    const rt::Ymd d = rt::DateOf(day_number);
    const int yy = ((d.year % 100) + 100) % 100;
    const char text[8] = {static_cast<char>('0' + d.day / 10),
                          static_cast<char>('0' + d.day % 10),
                          '/',
                          static_cast<char>('0' + d.month / 10),
                          static_cast<char>('0' + d.month % 10),
                          '/',
                          static_cast<char>('0' + yy / 10),
                          static_cast<char>('0' + yy % 10)};
    std::memcpy(e.text, text, 8);
    e.day = day_number;
  }
  std::memcpy(out, e.text, 8);
}

std::string DateText(int32_t day_number) {
  std::string out(8, ' ');
  PutDate(day_number, out.data());
  return out;
}

std::string ProgressCount(int32_t n) {
  constexpr int kWidth = 9;
  std::string out(kWidth, ' ');
  if (n < 0 || n > 9999999) return std::string(kWidth, '#');
  int pos = kWidth;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) out[--pos] = ',';
    out[--pos] = static_cast<char>('0' + n % 10);
    n /= 10;
    ++digits;
  } while (n > 0);
  return out;
}

ProgressWindow::ProgressWindow() {
  ResetDateAndTime();
  rt::WindowDef def;
  def.height = 12;
  def.width = 31;
  def.attr = 0x07;
  def.frame = rt::Frame::kDouble;
  def.frame_attr = kFrame;
  def.help = "rpt_prog";
  w_ = std::make_unique<rt::Window>(def);
  w_->HideCursor();
  w_->Text(1, 7, "\xB5", kFrame);
  w_->Text(1, 8, "Report in Progress", kTitle);
  w_->Text(1, 26, "\xC6", kFrame);
  w_->Text(12, 10, "\xB5", kFrame);
  w_->Text(12, 11, "Please Wait", kFrame);
  w_->Text(12, 22, "\xC6", kFrame);
  w_->Text(3, 12, " / ", kText);
  w_->Text(3, 25, "(", kText);
  w_->Text(3, 28, "%)", kText);
  w_->Text(4, 8, "Records Processed", kText);
  w_->Text(5, 12, "Output to:", kText);
  w_->Text(7, 3, "Start time", kText);
  w_->Text(7, 20, " : ", kText);
  w_->Text(8, 3, "Actual Elapsed", kText);
  w_->Text(9, 3, "Estimated Elapsed :", kText);
  w_->Text(10, 3, "Estimated Finish", kText);
  w_->Text(11, 3, "Countdown", kText);
  for (int row = 8; row <= 11; ++row) w_->Text(row, 21, ":", kText);
}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::ShowName(const std::string& name) {
  w_->Slot(6, 3, 28, rt::Centre(name, 28), kText);
}

void ProgressWindow::Start(int32_t expected) {
  expected_ = expected;
  w_->Slot(3, 15, 9, ProgressCount(expected), kText);
  ResetDateAndTime();
  DateAndTime(&start_date_, &start_time_);
  w_->Slot(7, 23, 8, rt::FormatTime(start_time_), kText);
  rt::Flush(true);  // the whole window, before the first line is written
}

void ProgressWindow::ShowTime(int which, int row, int64_t seconds) {
  if (seconds == shown_time_[which]) return;
  shown_time_[which] = seconds;
  w_->Slot(row, 23, 8, SecondsText(seconds), kText);
}

void ProgressWindow::Update(int32_t processed) {
  DateAndTime(&today_, &now_);
  const int32_t today = today_;
  const int32_t now = now_;
  if (today != shown_date_) {
    shown_date_ = today;
    w_->Slot(2, 2, 8, rt::FormatDate(today), kText);
  }
  if (now / 100 != shown_second_) {
    shown_second_ = now / 100;
    w_->Slot(2, 23, 8, rt::FormatTime(now), kText);
  }
  double actual = static_cast<double>(today - start_date_) * kDayLength +
                  (static_cast<double>(now) - start_time_);
  w_->Slot(3, 3, 9, ProgressCount(processed), kText);
  // Cut to whole percent; 100 and more do not fit in two places.
  int percent = expected_ > 0 && processed < expected_
                    ? static_cast<int>(int64_t{100} * processed / expected_)
                    : 100;
  if (percent != shown_percent_) {
    shown_percent_ = percent;
    char pct[3] = {percent >= 100  ? '*'
                   : percent >= 10 ? static_cast<char>('0' + percent / 10)
                                   : ' ',
                   percent >= 100 ? '*' : static_cast<char>('0' + percent % 10),
                   0};
    w_->Slot(3, 26, 2, pct, kText);
  }
  double estimated = processed > 0 ? actual / processed * expected_ : 0;
  double finish = start_time_ + estimated;
  if (finish > kDayLength) finish -= kDayLength;
  ShowTime(0, 8, WholeSeconds(actual));
  ShowTime(1, 9, WholeSeconds(estimated));
  ShowTime(2, 10, WholeSeconds(finish));
  ShowTime(3, 11, WholeSeconds(estimated - actual));
  rt::Flush(true);
}

namespace {

Browse& BrowseOf(Selection s) {
  static Browse cover = &ref::ChooseCover;
  static Browse owner = &ref::ChooseOwner;
  static Browse location = &ref::ChooseRoom;
  return s == Selection::kCover   ? cover
         : s == Selection::kOwner ? owner
                                  : location;
}

// The dimension a grouped report groups by; kDescription for the others.
household::Dimension DimensionOf(Selection s) {
  switch (s) {
    case Selection::kCover:
      return household::Dimension::kCover;
    case Selection::kOwner:
      return household::Dimension::kOwner;
    case Selection::kLocation:
      return household::Dimension::kLocation;
    default:
      return household::Dimension::kDescription;
  }
}

// The items the group's browse counted.
int32_t* CountOf(Selection s) {
  switch (s) {
    case Selection::kCover:
      return &G.COVER_COUNT;
    case Selection::kOwner:
      return &G.OWNER_COUNT;
    case Selection::kLocation:
      return &G.LOCATION_COUNT;
    default:
      return nullptr;
  }
}

// The dimension whose key order a report reads its items in.
household::Dimension OrderOf(Selection s) {
  return s == Selection::kClaim ? household::Dimension::kCover : DimensionOf(s);
}

bool Grouped(Selection s) {
  return DimensionOf(s) != household::Dimension::kDescription;
}

// The reference records one run has looked up, by identifier. Nothing can
// change those files while a report runs, so each is read once; a look-up
// still leaves the record (or the cleared buffer) in the file's buffer. A
// read that fails is returned (and read again next time), never shown as a
// deleted record.
class NameCache {
 public:
  explicit NameCache(Name n) : name_(n) {}
  // *text stays valid for the run.
  rt::Status Get(uint8_t id, const std::string** text) {
    Entry& e = entries_[id];
    rt::RecordBuffer& buffer = household::Info(name_).reference->file->buffer();
    if (e.record.empty()) {
      const rt::Status s = household::ReadNameOf(name_, id, &e.text);
      if (!s.ok()) return s;
      e.record = buffer.Snapshot();
    } else {
      buffer.CopyFrom(e.record.data());
    }
    *text = &e.text;
    return rt::Status::OK();
  }

 private:
  struct Entry {
    std::vector<uint8_t> record;
    std::string text;
  };
  Name name_;
  Entry entries_[256];
};

// Sets what is done before output is waited for, for its lifetime.
class OutputWaitGuard {
 public:
  explicit OutputWaitGuard(rt::BeforeOutputWait before)
      : old_(rt::SetBeforeOutputWait(std::move(before))) {}
  ~OutputWaitGuard() { rt::SetBeforeOutputWait(std::move(old_)); }
  OutputWaitGuard(const OutputWaitGuard&) = delete;
  OutputWaitGuard& operator=(const OutputWaitGuard&) = delete;

 private:
  rt::BeforeOutputWait old_;
};

class Run {
 public:
  explicit Run(const ReportDef& def)
      : def_(def),
        group_(DimensionOf(def.selection)),
        im_(BuildImages(def)),
        report_(&G.REPORT_DEVICE, def.page_length, &im_.header, &im_.footer,
                &G.REPORT_PAGE, &G.REPORT_LINE),
        names1_(def.name1),
        names2_(def.name2) {
    total_amount_ = def.plain_amounts ? rt::Picture::Number("##,###,##0.00")
                                      : rt::Picture::Money(13, 7);
  }

  void Go();

 private:
  bool PickGroup();
  bool DeviceCheck();
  void ReadStep();
  void StampHeader();
  void StampHeader(int32_t today, int32_t now);
  void FillItem();
  bool Print(const rt::Section& s);
  bool PrintItem();
  void DrawProgress();
  bool ShowProgress();
  bool RejectKeyWaiting();
  bool PrintTotal();
  bool PrintDamaged();
  void ReadPolicy();

  const ReportDef& def_;
  household::Dimension group_;
  ReportImages im_;
  rt::Layout report_;
  NameCache names1_;
  NameCache names2_;
  rt::Picture total_amount_;
  std::unique_ptr<ProgressWindow> progress_;
  bool end_ = false;
  rt::Status read_failure_;  // why the walk ended, when not at the end
  uint8_t group_value_ = 0;
  int32_t read_ = 0;
  // The read counter after the last printed item, and what the progress
  // window shows now (-1: never updated).
  int32_t printed_read_ = -1;
  int32_t shown_read_ = -1;
  rt::FramePacer pacer_;
  int64_t total_ = 0;
  int32_t stamped_date_ = -1;
  int32_t stamped_second_ = -1;
};

bool Run::PickGroup() {
  const bool chosen = BrowseOf(def_.selection)(ref::BrowseMode::kPick);
  G.ACTION = data::kMaintain;  // a grouped report leaves ACTION 0 either way
  if (!chosen) return false;
  group_value_ = household::RecordId(group_);
  ITE.FillLowest();
  household::SetItemId(group_, group_value_);
  return true;
}

bool Run::DeviceCheck() {
  rt::Section cr("\r");
  rt::Layout check(&G.REPORT_DEVICE, 59, nullptr, nullptr, &G.REPORT_PAGE,
                   &G.REPORT_LINE);
  if (!check.Print(cr).ok()) return false;
  return check.Close().ok();
}

ReadFailureReporter& TheReadFailureReporter() {
  static ReadFailureReporter reporter = nullptr;
  return reporter;
}

void ReportReadFailure(const std::string& reason) {
  if (TheReadFailureReporter() != nullptr) {
    TheReadFailureReporter()(reason);
  } else {
    ref::ShowRefusal(reason);
  }
}

void Run::ReadStep() {
  for (;;) {
    const rt::Status s = data::ITEM.Next();
    if (!s.ok()) {
      if (s.code() != rt::kRecordNotAvailable) read_failure_ = s;
      end_ = true;
      return;
    }
    if (Grouped(def_.selection) && household::ItemId(group_) != group_value_) {
      end_ = true;
      return;
    }
    if (def_.member != nullptr && !def_.member->Take()) {
      ++read_;
      continue;
    }
    // An item whose names cannot be read ends the report as an item that
    // cannot be read does.
    const std::string* name1 = nullptr;
    const std::string* name2 = nullptr;
    rt::Status named = names1_.Get(household::ItemId(def_.name1), &name1);
    if (named.ok()) named = names2_.Get(household::ItemId(def_.name2), &name2);
    if (!named.ok()) {
      read_failure_ = named;
      end_ = true;
      return;
    }
    im_.item.Set(im_.item_name1, *name1);
    im_.item.Set(im_.item_name2, *name2);
    ++read_;
    if (def_.selection != Selection::kSerial) return;
    if (!rt::TrimRight(ITE.SER_NO.view()).empty()) return;
  }
}

// The date and time of the page header, formatted again only when they
// change.
void Run::StampHeader() {
  int32_t today;
  int32_t now;
  DateAndTime(&today, &now);
  StampHeader(today, now);
}

void Run::StampHeader(int32_t today, int32_t now) {
  if (im_.header_date < 0) return;
  if (today != stamped_date_) {
    stamped_date_ = today;
    im_.header.Set(im_.header_date, rt::FormatDate(today));
  }
  if (now / 100 != stamped_second_) {
    stamped_second_ = now / 100;
    im_.header.Set(im_.header_time, rt::FormatTime(now));
  }
}

void Run::FillItem() {
  // Straight from the record buffer into the block's image.
  rt::Section& s = im_.item;
  s.Set(im_.item_item, ITE.ITEM.view());
  s.Set(im_.item_serial, ITE.SER_NO.view());
  PutDate(ITE.DATE_ACQUIRD, s.SlotBytes(im_.item_date));
  const int64_t value = def_.member ? def_.member->Value() : ITE.VALUE;
  PutAmount(value, s.slot_width(im_.item_value), !def_.plain_amounts,
            s.SlotBytes(im_.item_value));
}

// Takes the keys typed meanwhile: true at the reject key, which ends the
// report with the current page's footer; other keys are dropped. Only keys
// already waiting are looked at, so the run never stops for input.
bool Run::RejectKeyWaiting() {
  while (int key = rt::TakeWaitingKey()) {
    if (key == rt::kRejectKey) {
      (void)report_.Close();  // a failure to close shows its own window
      return true;
    }
  }
  return false;
}

// Prints a section other than an item block, then looks at the keyboard.
bool Run::Print(const rt::Section& s) {
  if (im_.header_date >= 0 && report_.StartsPage(s)) StampHeader();
  if (!report_.Print(s).ok()) return false;  // the service said why
  return !RejectKeyWaiting();
}

// Prints an item block. A block that starts a page first stamps the page
// header with the date and time of now, after the item was read.
bool Run::PrintItem() {
  if (im_.header_date >= 0 && report_.StartsPage(im_.item)) StampHeader();
  if (!report_.Print(im_.item).ok()) return false;
  printed_read_ = read_;
  return true;
}

// Brings the progress window to the state after the last printed item
// (when it is not there yet) and draws it.
void Run::DrawProgress() {
  if (progress_ == nullptr) return;
  if (printed_read_ >= 0 && printed_read_ != shown_read_) {
    if (def_.selection != Selection::kAll) progress_->ShowName(report_.name());
    progress_->Update(printed_read_);
    shown_read_ = printed_read_;
  }
}

// Draws the progress window and looks at the keyboard.
bool Run::ShowProgress() {
  DrawProgress();
  return !RejectKeyWaiting();
}

// The cover report's policy, for its total block; a read that fails ends
// the report short, as an item that cannot be read does, never with a
// total against no policy.
void Run::ReadPolicy() {
  if (def_.selection != Selection::kCover || !read_failure_.ok()) return;
  const rt::Status s = household::PolicyFor(group_value_);
  if (!s.ok() && s.code() != rt::kRecordNotFound) read_failure_ = s;
}

bool Run::PrintTotal() {
  rt::Section& t = im_.total;
  if (im_.total_name >= 0)
    t.Set(im_.total_name, im_.group_header.Get(im_.group_name));
  t.Set(im_.total_value, rt::Format(total_amount_, total_));
  if (def_.selection == Selection::kCover) {
    // The cover's policy, read by ReadPolicy (POL clear when it has none).
    int64_t extent = POL.XTENT_VALUE;
    t.Set(im_.total_extent,
          rt::Format(rt::Picture::Number("#,###,##0.00"), extent));
    t.Set(im_.total_excess,
          rt::Format(rt::Picture::Number("###,##0.00-"), total_ - extent));
  }
  return Print(t);
}

// Damaged item records are in no key, so no report reads them: the foot
// of the report says how many it leaves out.
bool Run::PrintDamaged() {
  const std::string text = household::DamagedExcluded(data::ITEM);
  return text.empty() || Print(FootLine(text));
}

void Run::Go() {
  ResetDateAndTime();
  ReportMember* member = def_.member;
  const ReportMember::Print print = [this](const rt::Section& s) {
    return Print(s);
  };
  if (member) member->Start(&im_);
  bool grouped = Grouped(def_.selection);
  G.REPORT_TOTAL = grouped ? *CountOf(def_.selection) : 0;
  if (grouped) {
    if (!PickGroup()) return;
  } else {
    ITE.FillLowest();
  }
  total_ = 0;
  if (!DeviceCheck()) return;

  read_ = 0;
  // A positioning that fails leaves no usable position: the first read
  // fails for the same reason.
  if (grouped) {
    (void)data::ITEM.SetAt(household::Info(OrderOf(def_.selection)).item_key);
  } else {
    (void)data::ITEM.SetStart(
        household::Info(OrderOf(def_.selection)).item_key);
  }
  ReadStep();
  StampHeader();

  report_.SetAppendMarker(true);
  if (!report_.Open().ok()) return;
  int32_t expected =
      G.REPORT_TOTAL > 0
          ? G.REPORT_TOTAL
          : static_cast<int32_t>(data::ITEM.Records(
                household::Info(OrderOf(def_.selection)).item_key));
  progress_ = std::make_unique<ProgressWindow>();
  // Output that stalls between two frames waits with the window as of the
  // last printed item, not as the last frame left it.
  const OutputWaitGuard drawn_before_waits([this] { DrawProgress(); });
  if (def_.selection == Selection::kAll) progress_->ShowName(report_.name());
  progress_->Start(expected);

  if (grouped) {
    im_.group_header.Set(im_.group_name,
                         household::NameOf(group_, group_value_));
    if (!Print(im_.group_header)) return;
  }
  while (!end_) {
    if (member && !member->BeforeItem(print)) {
      read_failure_ = member->Failure();
      if (read_failure_.ok()) return;
      break;
    }
    FillItem();
    if (!PrintItem()) return;
    total_ += ITE.VALUE;
    if (pacer_.Tick() && !ShowProgress()) return;
    ReadStep();
  }
  if (!ShowProgress()) return;
  ReadPolicy();
  if (!read_failure_.ok()) {
    // A report short of the items that could not be read ends with the
    // page footer and no total, and says why.
    (void)report_.Close();  // a failure to close shows its own window
    ReportReadFailure(read_failure_.text());
    return;
  }
  if (member) {
    if (!member->Finish(print)) return;
  } else {
    if (grouped && !Print(im_.separator)) return;
    if (!PrintTotal()) return;
  }
  if (!PrintDamaged()) return;
  (void)report_.Close();  // a failure to close shows its own window
}

}  // namespace

rt::Section FootLine(const std::string& text) {
  constexpr int kFootCol = 3;  // inside the blocks' frames, in every report
  return rt::Section(std::string(kFootCol - 1, ' ') + text + "\r\n\r");
}

ReadFailureReporter SetReadFailureReporter(ReadFailureReporter reporter) {
  ReadFailureReporter old = TheReadFailureReporter();
  TheReadFailureReporter() = reporter;
  return old;
}

Browse SetGroupBrowse(Selection s, Browse browse) {
  Browse& slot = BrowseOf(s);
  Browse old = slot;
  slot = browse;
  return old;
}

void RunReport(const ReportDef& def) {
  std::vector<std::string> own;
  for (rt::DataFile* f : data::EveryFile())
    own.emplace_back(f->def().file_name);
  rt::SetOwnFiles(rt::DataFile::directory(), std::move(own));
  {
    Run run(def);
    run.Go();
  }
  // After the progress window has gone: CON output is shown, a print job
  // ends; a job that fails shows its own window.
  (void)rt::FinishReportOutput();
}

}  // namespace hinv::rpt
