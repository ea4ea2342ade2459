/*
 * Shows one month as a grid of six weeks by seven days in a window and turns the cell under the
 * bar into a day number. Run loops: it waits for a key, changes the month, year or day fields,
 * brings them into range and has Draw repaint the grid. Draw also stores the weekday and day
 * number of the 1st, on which DateAt and the paging keys rely, so it runs once before the first
 * key is read.
 */
#include "runtime/screen/calendar.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"

namespace hinv::rt {

namespace {

constexpr int kWeeks = 6;
constexpr int kDays = 7;
constexpr int kCells = kWeeks * kDays;
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2099;

constexpr std::array<const char*, 12> kMonthNames = {
    "January  ", "February ", "March    ", "April    ",
    "May      ", "June     ", "July     ", "August   ",
    "September", "October  ", "November ", "December "};

// Reading positions count across each week (1 top-left .. 42 bottom-right);
// the grid's cells count down each weekday column.
constexpr int CellOfPosition(int p) {
  // Position 10 is week 2, weekday 3, so cell 6 * 2 + 2 = 14; PositionOfCell takes 14 back to 10.
  const int week = (p - 1) / kDays + 1;
  const int weekday = (p - 1) % kDays + 1;
  return kWeeks * (weekday - 1) + week;
}
constexpr int PositionOfCell(int cell) {
  const int weekday = (cell - 1) / kWeeks + 1;
  const int week = (cell - 1) % kWeeks + 1;
  return kDays * (week - 1) + weekday;
}

// Both tables are indexed from 1, like positions and cells; entry 0 stays 0 and stands for no
// cell.
constexpr std::array<int, kCells + 1> MakeCellTable() {
  std::array<int, kCells + 1> t{};
  for (int p = 1; p <= kCells; ++p) t[p] = CellOfPosition(p);
  return t;
}
constexpr std::array<int, kCells + 1> MakePositionTable() {
  std::array<int, kCells + 1> t{};
  for (int c = 1; c <= kCells; ++c) t[c] = PositionOfCell(c);
  return t;
}
constexpr auto kCellOf = MakeCellTable();
constexpr auto kPositionOf = MakePositionTable();

class Calendar {
 public:
  explicit Calendar(int32_t passed) : passed_(passed), window_(Def()) {}

  int32_t Run();

 private:
  static rt::WindowDef Def() {
    rt::WindowDef def;
    def.height = 15;
    def.width = 30;
    def.attr = 0x0E;
    def.frame = rt::Frame::kDouble;
    def.help = "INCLCAL";
    return def;
  }

  void DrawFrame();
  void Draw();
  void SetDate(int32_t date);
  void Normalise();
  // Needs the list that Run adds, since list_ is 0 until then.
  int BarPosition() const { return kPositionOf[window_.bar(list_)]; }
  int32_t DateAt(int position) const;
  void ShowPosition(int position, int day);

  int32_t passed_;
  rt::Window window_;
  int list_ = 0;
  int month_ = 1;
  int day_ = 1;
  int year_ = kFirstYear;
  // Draw sets this and day_before_ together; they describe the month on screen, not month_ and
  // year_ while a key is being handled.
  int first_weekday_ = 0;   // of the 1st of the drawn month, 0 = Sunday
  int32_t day_before_ = 0;  // day number of the 1st minus 1
};

void Calendar::DrawFrame() {
  // The repeated character must be a single code page byte; 28 of them and the two end pieces fill
  // the width of 30.
  const std::string separator =
      rt::Cp("╟") + std::string(28, rt::Cp("─")[0]) + rt::Cp("╢");
  window_.Text(3, 4, "S");
  window_.Text(3, 8, "M");
  window_.Text(3, 12, "Tu");
  window_.Text(3, 16, "W");
  window_.Text(3, 20, "Th");
  window_.Text(3, 24, "F");
  window_.Text(3, 28, "S");
  window_.Text(4, 1, separator);
  window_.Text(11, 1, separator);
  window_.Text(12, 2, "ESC, PgUp, PgDwn");
  window_.Text(12, 19, "(^-/+ YEAR)");
  window_.Text(13, 3, "^HOME Current, INS Original");
  window_.Text(14, 2, "ENTER Select ");
  window_.Text(14, 22, "ESC Quit");
}

void Calendar::ShowPosition(int position, int day) {
  const int week = (position - 1) / kDays + 1;
  const int weekday = (position - 1) % kDays + 1;
  char text[12] = "  ";
  // Day 0 leaves two spaces, which wipe a number left by the month drawn before.
  if (day > 0) std::snprintf(text, sizeof text, "%2d", day);
  window_.Slot(4 + week, 3 + 4 * (weekday - 1), 2, text);
}

void Calendar::Draw() {
  const std::string title =
      std::string(kMonthNames[month_ - 1]) + " " + std::to_string(year_);
  window_.Slot(2, 9, 14, rt::Centre(title, 14));

  day_before_ = rt::DayNumber(1, month_, year_) - 1;
  first_weekday_ = rt::Weekday(day_before_ + 1);
  const int days = rt::DaysInMonth(month_, year_);
  for (int p = 1; p <= kCells; ++p) {
    const int d = p - first_weekday_;
    ShowPosition(p, d >= 1 && d <= days ? d : 0);
  }
  // A day outside the grid (after paging from a blank cell) takes the
  // nearest cell.
  const int bar = std::clamp(first_weekday_ + day_, 1, kCells);
  // For 22 December 2026 the 1st is a Tuesday (2), so the bar goes to position 24, which is cell
  // 16.
  window_.SetBar(list_, kCellOf[bar]);
}

void Calendar::SetDate(int32_t date) {
  const rt::Ymd ymd = rt::DateOf(date);
  year_ = ymd.year;
  month_ = ymd.month;
  day_ = ymd.day;
}

void Calendar::Normalise() {
  // Month steps come before the year checks because they can push the year out of range: January
  // 1900 less a month becomes December 1899, then December 2099.
  if (month_ < 1) {
    --year_;
    month_ = 12;
  }
  if (year_ < kFirstYear) year_ = kLastYear;
  if (month_ > 12) {
    ++year_;
    month_ = 1;
  }
  if (year_ > kLastYear) year_ = kFirstYear;
}

// The date of a cell; blank cells count on into the neighbouring months,
// kept within the years the program's dates can hold.
int32_t Calendar::DateAt(int position) const {
  // With the 1st on a Tuesday, position 3 is the 1st and position 2 the last day of the month
  // before.
  const int32_t date = day_before_ + position - first_weekday_;
  return std::clamp(date, rt::DayNumber(1, 1, kFirstYear),
                    rt::DayNumber(31, 12, kLastYear));
}

int32_t Calendar::Run() {
  window_.HideCursor();
  DrawFrame();
  // The list must cover the same places ShowPosition writes: rows 5 to 10, columns 3 to 27 in
  // steps of 4.
  list_ = window_.AddList(5, 3, kWeeks, 2, kDays, 4);
  window_.AlertAll(
      {rt::kCtrlHome, rt::kIns, rt::kEsc, rt::kAcceptKey, rt::kEnter});
  SetDate(rt::Today());
  Draw();
  while (true) {
    const rt::AcceptResult r = window_.Accept();
    const int p = BarPosition();
    switch (r.key) {
      case rt::kEsc:
        return passed_;
      case rt::kEnter:
        return DateAt(p);
      case rt::kUp:
      case rt::kDown:
      case rt::kLeft:
      case rt::kRight:
        // day_ is unchanged, so Draw puts the bar back on the day last set.
        break;
      case rt::kPgUp:
      case rt::kPgDn:
      case rt::kCtrlPgUp:
      case rt::kCtrlPgDn:
        // May be below 1 or beyond the month's end and is kept so: 31 January 2023 paged forward
        // lands on the cell for 3 March.
        day_ = p - first_weekday_;
        if (r.key == rt::kPgUp) --month_;
        if (r.key == rt::kPgDn) ++month_;
        if (r.key == rt::kCtrlPgUp) --year_;
        if (r.key == rt::kCtrlPgDn) ++year_;
        Normalise();
        break;
      case rt::kCtrlHome:
      case rt::kIns: {
        const int32_t date = r.key == rt::kIns ? passed_ : rt::Today();
        SetDate(date < 4 ? rt::Today() : date);
        Normalise();
        break;
      }
      // The accept key also ends up here and picks nothing; only Enter does.
      default:
        Normalise();
        break;
    }
    Draw();
  }
}

}  // namespace

int32_t INCLCAL(int32_t date) { return Calendar(date).Run(); }

}  // namespace hinv::rt
