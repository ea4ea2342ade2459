// The windows of the report service: the viewer of CON output and the
// message of a device that cannot be opened or written.
#include <algorithm>

#include "runtime/base/values.h"
#include "runtime/print/report.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"

namespace hinv::rt {

namespace {
// The last screen row belongs to the status line, which leaves 24 of the 25 rows for the report.
constexpr int kViewRows = kScreenRows - 1;
DeviceErrorReporter device_error_reporter = nullptr;
}  // namespace

std::string ViewerStatus(int first, int shown, int count) {
  char lines[64];
  snprintf(lines, sizeof lines, "lines %d-%d of %d", first, shown, count);
  // The position and the keys, the keys on the right; what does not fit in
  // the 80 columns goes, least needed first.
  const std::string keys = "PgUp PgDn \x18\x19 Home End  Esc leaves ";
  for (const std::string& left :
       {" Report output  " + std::string(lines), " " + std::string(lines)}) {
    for (const std::string& right : {keys, std::string("Esc leaves ")}) {
      const int gap =
          kScreenCols - static_cast<int>(left.size() + right.size());
      if (gap >= 2) return left + std::string(gap, ' ') + right;
    }
  }
  return (" " + std::string(lines)).substr(0, kScreenCols);
}

void SetDeviceErrorReporter(DeviceErrorReporter reporter) {
  device_error_reporter = reporter;
}

void ShowReportViewer(const std::vector<std::string>& lines) {
  WindowDef def;
  def.row = 1;
  def.col = 1;
  def.height = kScreenRows;
  def.width = kScreenCols;
  def.attr = 0x07;
  def.help = "rpt_view";
  Window w(def);
  w.HideCursor();
  const int count = static_cast<int>(lines.size());
  // For 30 lines this is 30 - 24 = 6, which puts the last line in the bottom report row. Short and
  // empty reports give 0, so the upper bound of the clamp below is never under its lower one.
  const int last_top = std::max(0, count - kViewRows);
  int top = 0;
  for (;;) {
    for (int r = 0; r < kViewRows; ++r) {
      int i = top + r;
      w.Slot(r + 1, 1, kScreenCols,
             i < count ? std::string_view(lines[i]) : "");
    }
    const int first = count == 0 ? 0 : top + 1;
    const int shown = std::min(count, top + kViewRows);
    w.Slot(kScreenRows, 1, kScreenCols, ViewerStatus(first, shown, count),
           0x70);
    int key = TakeKey();
    switch (key) {
      case kEsc:
      case kRejectKey:
        return;
      case kUp:
        --top;
        break;
      case kDown:
        ++top;
        break;
      case kPgUp:
        top -= kViewRows;
        break;
      case kPgDn:
        top += kViewRows;
        break;
      case kHome:
        top = 0;
        break;
      case kEnd:
        top = last_top;
        break;
      default:
        break;
    }
    // The keys may move top past either end; this brings it back before it indexes lines again.
    top = std::clamp(top, 0, last_top);
  }
}

void ShowDeviceError(const std::string& host_path, const std::string& reason) {
  // A reporter takes the place of the window, so no key is waited for.
  if (device_error_reporter != nullptr) {
    device_error_reporter(host_path, reason);
    return;
  }
  constexpr int kWidth = 64;
  constexpr int kInner = kWidth - 4;
  WindowDef def;
  def.height = 8;
  def.width = kWidth;
  def.attr = 0x4F;
  def.frame = Frame::kDouble;
  def.frame_attr = 0x4E;
  def.shadow = true;
  def.help = "rpt_err";
  Window w(def);
  w.HideCursor();
  std::string where;
  std::string why;
  // A text with no code page 437 form is shown in its UTF-8 bytes.
  if (!Utf8ToCp437(host_path, &where)) where = host_path;
  if (!Utf8ToCp437(reason, &why)) why = reason;
  if (where.empty()) where = "(no name)";
  w.Text(2, 3, Centre("The report cannot be written to", kInner));
  // A long path shows its end, where the file name is.
  if (static_cast<int>(where.size()) > kInner) {
    where = "..." + where.substr(where.size() - (kInner - 3));
  }
  w.Text(3, 3, Centre(where, kInner));
  w.Text(5, 3, Centre(why.substr(0, kInner), kInner));
  w.Text(7, 3, Centre("Press any key", kInner));
  TakeKey();
}

}  // namespace hinv::rt
