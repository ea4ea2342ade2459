#include "runtime/screen/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "runtime/base/values.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"
#include "tests/support/screen_test_util.h"

namespace hinv::rt {
namespace {

using rt::DayNumber;

class CalendarTest : public testing::ScreenTest {
 protected:
  void TearDown() override {
    rt::SetFakeClock(0, 0);
    ScreenTest::TearDown();
  }
  void SetToday(int day, int month, int year) {
    rt::SetFakeClock(DayNumber(day, month, year), 0);
  }
  // Runs the picker; `look` sees the screen when the keys run out and then
  // gives the keys that finish.
  int32_t Pick(int32_t passed, const std::vector<int>& keys,
               std::function<std::vector<int>()> look = nullptr) {
    Keys(keys);
    term().OnExhausted([&] {
      if (look) term().Push(look());
      look = nullptr;
    });
    return INCLCAL(passed);
  }
  // Window position of the picker while it is open.
  static int Row(int r) { return rt::TopWindow()->row() + r - 1; }
  static int Col(int c) { return rt::TopWindow()->col() + c - 1; }
};

int SundayFirstWeekday(int day, int month, int year) {
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                           std::chrono::day(day)};
  return static_cast<int>(weekday(sys_days(ymd)).c_encoding());
}

TEST_F(CalendarTest, DrawsTheLayout) {
  SetToday(22, 12, 2026);
  Pick(0, {}, [] {
    EXPECT_TRUE(testing::TextAt(Row(2), Col(9), "December  2026"));
    EXPECT_TRUE(testing::TextAt(Row(3), Col(4), "S   M   Tu  W   Th  F   S"));
    EXPECT_TRUE(testing::TextAt(Row(4), Col(1), "╟" + std::string() + "─"));
    EXPECT_TRUE(testing::TextAt(Row(12), Col(2), "ESC, PgUp, PgDwn"));
    EXPECT_TRUE(testing::TextAt(Row(12), Col(19), "(^-/+ YEAR)"));
    EXPECT_TRUE(
        testing::TextAt(Row(13), Col(3), "^HOME Current, INS Original"));
    EXPECT_TRUE(testing::TextAt(Row(14), Col(2), "ENTER Select "));
    EXPECT_TRUE(testing::TextAt(Row(14), Col(22), "ESC Quit"));
    // 1 December 2026 is a Tuesday: two blank cells, then the days.
    EXPECT_TRUE(testing::TextAt(Row(5), Col(3), "         1   2"));
    EXPECT_TRUE(testing::TextAt(Row(9), Col(3), "27  28  29  30  31"));
    // The bar on today, Tuesday of the fourth week.
    EXPECT_TRUE(
        testing::AttrAt(Row(8), Col(11), rt::TopWindow()->bar_attr(), 2));
    EXPECT_TRUE(testing::AttrAt(Row(8), Col(7), 0x0E, 2));
    return std::vector<int>{rt::kEsc};
  });
}

TEST_F(CalendarTest, FirstOfEveryMonthStandsUnderItsWeekday) {
  for (int year = 1900; year <= 2099; ++year) {
    for (int month = 1; month <= 12; ++month) {
      SetToday(1, month, year);
      const int w = SundayFirstWeekday(1, month, year);
      bool ok = false;
      const int32_t got = Pick(0, {}, [&] {
        ok = rt::screen().Text(Row(5), Col(3 + 4 * w), 2) == " 1" &&
             rt::screen().Attr(Row(5), Col(3 + 4 * w)) ==
                 rt::TopWindow()->bar_attr();
        return std::vector<int>{rt::kEnter};
      });
      ASSERT_TRUE(ok) << month << "/" << year << "\n" << testing::DumpScreen();
      ASSERT_EQ(got, rt::Today()) << month << "/" << year;
    }
  }
}

TEST_F(CalendarTest, PagingKeepsTheDayCountedFromTheFirst) {
  struct Case {
    int day, month, year;
    std::vector<int> keys;
    int32_t want;
  } cases[] = {
      {31, 1, 2023, {rt::kPgDn, rt::kEnter}, DayNumber(3, 3, 2023)},
      {31, 1, 2024, {rt::kPgDn, rt::kEnter}, DayNumber(2, 3, 2024)},
      {15, 12, 2026, {rt::kPgDn, rt::kEnter}, DayNumber(15, 1, 2027)},
      {15, 1, 2026, {rt::kPgUp, rt::kEnter}, DayNumber(15, 12, 2025)},
      {10, 6, 2026, {rt::kCtrlPgDn, rt::kEnter}, DayNumber(10, 6, 2027)},
      {10, 6, 2026, {rt::kCtrlPgUp, rt::kEnter}, DayNumber(10, 6, 2025)},
      // Wrapping within 1900-2099.
      {15, 12, 2099, {rt::kPgDn, rt::kEnter}, DayNumber(15, 1, 1900)},
      {15, 1, 1900, {rt::kPgUp, rt::kEnter}, DayNumber(15, 12, 2099)},
      {3, 5, 2099, {rt::kCtrlPgDn, rt::kEnter}, DayNumber(3, 5, 1900)},
      {3, 5, 1900, {rt::kCtrlPgUp, rt::kEnter}, DayNumber(3, 5, 2099)},
      // Ctrl-Home comes back to today; other keys just redraw.
      {9,
       9,
       2026,
       {rt::kPgDn, rt::kPgDn, rt::kCtrlHome, rt::kEnter},
       DayNumber(9, 9, 2026)},
      {9,
       9,
       2026,
       {rt::kAcceptKey, 'x', rt::kHome, rt::kEnter},
       DayNumber(9, 9, 2026)},
      // Arrows move the bar; past the grid's edge the bar returns to the day.
      {9, 9, 2026, {rt::kRight, rt::kEnter}, DayNumber(10, 9, 2026)},
      {9, 9, 2026, {rt::kDown, rt::kEnter}, DayNumber(16, 9, 2026)},
      {2, 9, 2026, {rt::kUp, rt::kEnter}, DayNumber(2, 9, 2026)},
      // A blank cell before the 1st is the end of the month before.
      {1, 9, 2026, {rt::kLeft, rt::kEnter}, DayNumber(31, 8, 2026)},
      // April 2023 begins on a Saturday: its first cell is 26 March, which
      // in May (beginning on a Monday) lies before the grid: nearest cell.
      {1,
       4,
       2023,
       {rt::kLeft, rt::kLeft, rt::kLeft, rt::kLeft, rt::kLeft, rt::kLeft,
        rt::kPgDn, rt::kEnter},
       DayNumber(30, 4, 2023)},
  };
  for (const Case& c : cases) {
    SetToday(c.day, c.month, c.year);
    EXPECT_EQ(Pick(0, c.keys), c.want)
        << c.day << "/" << c.month << "/" << c.year;
  }
}

TEST_F(CalendarTest, EscReturnsThePassedDateAndInsShowsIt) {
  SetToday(22, 12, 2026);
  const int32_t passed = DayNumber(24, 12, 1991);
  EXPECT_EQ(Pick(passed, {rt::kPgDn, rt::kEsc}), passed);
  EXPECT_EQ(Pick(0, {rt::kEsc}), 0);
  EXPECT_EQ(Pick(passed, {rt::kIns, rt::kRight, rt::kEnter}), passed + 1);
  // No date passed: Ins shows today.
  EXPECT_EQ(Pick(0, {rt::kPgUp, rt::kIns, rt::kEnter}), rt::Today());
  Pick(passed, {rt::kIns}, [] {
    EXPECT_TRUE(testing::TextAt(Row(2), Col(9), "December  1991"));
    return std::vector<int>{rt::kEsc};
  });
}

TEST_F(CalendarTest, StaysWithinTheYearsOfTheDates) {
  SetToday(31, 12, 2099);
  // The cell after 31 December 2099 would be a day of 2100.
  EXPECT_EQ(Pick(0, {rt::kRight, rt::kEnter}), DayNumber(31, 12, 2099));
  SetToday(1, 1, 1900);
  EXPECT_EQ(Pick(0, {rt::kLeft, rt::kEnter}), DayNumber(1, 1, 1900));
}

TEST(CalendarHelp, HasItsSection) {
  std::string dir = __FILE__;
  dir.resize(dir.rfind('/') + 1);
  rt::SetHelpFile(dir + "calendar.hlp");
  EXPECT_FALSE(rt::HelpText("INCLCAL").empty());
  rt::SetHelpFile("HINV_1.HLP");
}

}  // namespace
}  // namespace hinv::rt
