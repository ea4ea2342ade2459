/*
 * Checks calendar, clock, text, code page, random and memory helpers, mostly through small tables
 * of inputs and expected results. The calendar is swept day by day over 1900-2099, with weekdays
 * compared against a separately computed formula. Later date tests then use DayNumber to build
 * their expected values, so a failure there is best read after the DayNumbers results. Where a
 * result depends on the current year, the test runs on a fixture that pins the clock, and that
 * setting outlives the call, so it is undone after each such test.
 */
#include "runtime/base/values.h"

#include <gtest/gtest.h>
#include <time.h>

#include <set>

namespace hinv::rt {
namespace {

// Zeller's congruence: 0 Sunday .. 6 Saturday.
int ZellerWeekday(int d, int m, int y) {
  // The formula treats January and February as months 13 and 14 of the year before, which puts the
  // leap day at the end of its year.
  if (m < 3) {
    m += 12;
    y -= 1;
  }
  const int k = y % 100;
  const int j = y / 100;
  // Adding 5 * j instead of subtracting 2 * j gives the same remainder but keeps the sum positive,
  // so % cannot return a negative. For 1 Jan 1900, m = 13, k = 99 and j = 18: 1 + 36 + 99 + 24 + 4
  // + 90 = 254, h = 2, and the result is 1, a Monday.
  const int h = (d + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;
  return (h + 6) % 7;  // Zeller counts from Saturday
}

// Pins the clock to 22 Dec 2026, 12:30:00. The year decides how two-digit years are read, so the
// expected years in these tests hold only for 2026. TearDown also covers a test that moves the
// fake clock again in its body.
class ClockFixture : public ::testing::Test {
 protected:
  void SetUp() override { SetFakeClock(DayNumber(22, 12, 2026), 4500000); }
  void TearDown() override { SetFakeClock(0, 0); }
};

TEST(DayNumbers, FirstOfEveryMonthHasTheRightWeekday) {
  for (int y = 1900; y <= 2099; ++y) {
    for (int m = 1; m <= 12; ++m) {
      const int32_t n = DayNumber(1, m, y);
      ASSERT_EQ(Weekday(n), ZellerWeekday(1, m, y)) << m << "/" << y;
      ASSERT_EQ(n % 7, Weekday(n));
    }
  }
}

TEST(DayNumbers, EveryValidDateIsConsecutiveAndRoundTrips) {
  // Starting from the day before the range puts the step from 1899 into 1900 under the same check
  // as the others.
  int32_t previous = DayNumber(31, 12, 1899);
  EXPECT_EQ(Weekday(previous), 0);  // a Sunday
  for (int y = 1900; y <= 2099; ++y) {
    for (int m = 1; m <= 12; ++m) {
      // This also tests DaysInMonth. A month reported too short leaves a gap before the next
      // month's first day; one reported too long rolls over, and DateOf then returns a different
      // month.
      for (int d = 1; d <= DaysInMonth(m, y); ++d) {
        const int32_t n = DayNumber(d, m, y);
        ASSERT_EQ(n, previous + 1) << d << "/" << m << "/" << y;
        ASSERT_GE(n, 4);
        const Ymd back = DateOf(n);
        ASSERT_EQ(back.year, y);
        ASSERT_EQ(back.month, m);
        ASSERT_EQ(back.day, d);
        previous = n;
      }
    }
  }
}

TEST(DayNumbers, MonthsAndDaysRollOver) {
  // d, m, y is the date out of range and ed, em, ey the date it must equal. Month 0 is the
  // December before, so month -11 of 2026 is January 2025; day 0 of March 2024 is 29 February, so
  // day -1 is the 28th.
  struct Case {
    int d, m, y;
    int ed, em, ey;
  } cases[] = {
      {1, 13, 2025, 1, 1, 2026},  {0, 3, 2024, 29, 2, 2024},
      {0, 3, 2023, 28, 2, 2023},  {0, 1, 2026, 31, 12, 2025},
      {1, 0, 2026, 1, 12, 2025},  {32, 1, 2026, 1, 2, 2026},
      {1, 25, 2024, 1, 1, 2026},  {1, -11, 2026, 1, 1, 2025},
      {-1, 3, 2024, 28, 2, 2024}, {366, 1, 2024, 31, 12, 2024},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.d, c.m, c.y), DayNumber(c.ed, c.em, c.ey))
        << c.d << "/" << c.m << "/" << c.y;
  }
}

TEST(DayNumbers, LeapYears) {
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(2, 2023), 28);
  EXPECT_EQ(DaysInMonth(2, 2024), 29);
  EXPECT_EQ(DaysInMonth(2, 2100), 28);
  EXPECT_EQ(DaysInMonth(12, 2026), 31);
  EXPECT_EQ(DaysInMonth(4, 2026), 30);
  EXPECT_EQ(DaysInMonth(13, 2026), 31);  // January 2027
}

TEST(Dates, Format) {
  EXPECT_EQ(FormatDate(0), "        ");
  EXPECT_EQ(FormatDate(DayNumber(24, 12, 1991)), "24/12/91");
  EXPECT_EQ(FormatDate(DayNumber(1, 1, 2000)), "01/01/00");
  // The century is not in the text: 5 July 2005 would print the same.
  EXPECT_EQ(FormatDate(DayNumber(5, 7, 1905)), "05/07/05");
}

TEST_F(ClockFixture, ParseAcceptsBothForms) {
  struct Case {
    const char* text;
    int d, m, y;
  } cases[] = {
      {"24/12/91", 24, 12, 1991}, {"1/2/03", 1, 2, 2003},
      {"01/02/03", 1, 2, 2003},   {" 1/ 2/26 ", 1, 2, 2026},
      {"29/02/24", 29, 2, 2024},  {"29/02/00", 29, 2, 2000},
      {"37/1/37", 0, 0, 0},  // day 37: refused below
  };
  for (const Case& c : cases) {
    int32_t n = -1;
    // A day of 0 in the table marks text that must be refused.
    if (c.d == 0) {
      EXPECT_FALSE(ParseDate(c.text, &n)) << c.text;
      continue;
    }
    ASSERT_TRUE(ParseDate(c.text, &n)) << c.text;
    EXPECT_EQ(n, DayNumber(c.d, c.m, c.y)) << c.text;
  }
}

TEST_F(ClockFixture, ParseRefusesImpossibleDates) {
  // The list covers days and months that do not exist, years just outside the range, missing or
  // extra parts, years of one or three digits, and separators other than a slash.
  for (const char* text :
       {"31/02/26",   "29/02/23", "30/02/24", "31/04/26", "0/1/26",
        "1/0/26",     "1/13/26",  "32/01/26", "1/1/1899", "1/1/2100",
        "29/02/1900", "1/1",      "1/1/1/1",  "a/1/26",   "1/1/2",
        "1/1/123",    "123/1/26", "1.1.26",   "/1/26",    "1-1-26"}) {
    int32_t n = 77;
    EXPECT_FALSE(ParseDate(text, &n)) << text;
  }
}

TEST_F(ClockFixture, ParseBlankIsNoDate) {
  // Starting from 77 shows that the parse itself stores the zero for a blank.
  int32_t n = 77;
  EXPECT_TRUE(ParseDate("        ", &n));
  EXPECT_EQ(n, 0);
  n = 77;
  EXPECT_TRUE(ParseDate("", &n));
  EXPECT_EQ(n, 0);
}

// With the clock in 2026 the window is 1937-2036, so 36 and 37 are its two edges, a century apart
// less one year.
TEST_F(ClockFixture, TwoDigitYearWindowEndsTenYearsAhead) {
  struct Case {
    const char* yy;
    int year;
  } cases[] = {{"37", 1937}, {"36", 2036}, {"99", 1999},
               {"00", 2000}, {"26", 2026}, {"50", 1950}};
  for (const Case& c : cases) {
    int32_t n;
    ASSERT_TRUE(ParseDate(std::string("1/1/") + c.yy, &n)) << c.yy;
    EXPECT_EQ(DateOf(n).year, c.year) << c.yy;
  }
  // A four-digit year reaches outside the window.
  int32_t n;
  ASSERT_TRUE(ParseDate("1/1/2040", &n));
  EXPECT_EQ(DateOf(n).year, 2040);
  // In 2095 the window is 2006-2105: years past 2099 are refused.
  SetFakeClock(DayNumber(1, 6, 2095), 0);
  // 05 means 2105 here and is refused, not moved back to 2005; 06 is the first year of the window.
  EXPECT_FALSE(ParseDate("1/1/05", &n));
  ASSERT_TRUE(ParseDate("1/1/06", &n));
  EXPECT_EQ(DateOf(n).year, 2006);
  ASSERT_TRUE(ParseDate("1/1/99", &n));
  EXPECT_EQ(DateOf(n).year, 2099);
}

TEST_F(ClockFixture, EveryDateInTheWindowRoundTripsThroughItsText) {
  // These bounds are exactly the hundred years of the window for 2026, where each two-digit year
  // has one meaning. They must move with the fixture's year.
  const int32_t first = DayNumber(1, 1, 1937);
  const int32_t last = DayNumber(31, 12, 2036);
  for (int32_t n = first; n <= last; ++n) {
    int32_t back = 0;
    ASSERT_TRUE(ParseDate(FormatDate(n), &back)) << FormatDate(n);
    ASSERT_EQ(back, n) << FormatDate(n);
  }
}

TEST_F(ClockFixture, FakeClock) {
  EXPECT_EQ(Today(), DayNumber(22, 12, 2026));
  EXPECT_EQ(Clock(), 4500000);
  EXPECT_EQ(FormatTime(Clock()), "12:30:00");
}

TEST(Clock, RealTodayIsTheLocalDate) {
  SetFakeClock(0, 0);
  // The time is taken before Today() is called, so midnight may pass in between; that is why the
  // next day is accepted too.
  const time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  const int32_t expected =
      DayNumber(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  const int32_t today = Today();
  EXPECT_TRUE(today == expected || today == expected + 1);
  const int32_t clock = Clock();
  EXPECT_GE(clock, 0);
  EXPECT_LT(clock, 8640000);
}

TEST(Times, FormatAndParse) {
  EXPECT_EQ(FormatTime(0), "00:00:00");
  // The last 99 hundredths are dropped, not rounded up to 24:00:00.
  EXPECT_EQ(FormatTime(8639999), "23:59:59");
  EXPECT_EQ(FormatTime(100 * (25 * 3600 + 61)), "25:01:01");  // a duration
  EXPECT_EQ(FormatTime(-500), "00:00:00");

  struct Case {
    const char* text;
    int32_t hundredths;  // -1 refused
  } cases[] = {
      {"12:30:00", 4500000}, {"9:05", 3270000}, {"00:00:01", 100},
      {"23:59:59", 8639900}, {"", 0},           {"24:00:00", -1},
      {"12:60", -1},         {"12:00:60", -1},  {"12", -1},
      {"1:2:3:4", -1},       {"ab:00", -1},     {"123:00", -1},
  };
  for (const Case& c : cases) {
    int32_t t = 77;
    const bool ok = ParseTime(c.text, &t);
    // Zero counts as accepted, so the empty text must succeed and store 0.
    EXPECT_EQ(ok, c.hundredths >= 0) << c.text;
    if (ok) {
      EXPECT_EQ(t, c.hundredths) << c.text;
    }
  }
}

TEST(Text, Helpers) {
  EXPECT_EQ(Trim("  Kitchen  "), "Kitchen");
  EXPECT_EQ(Trim("    "), "");
  EXPECT_EQ(TrimRight("  Kitchen  "), "  Kitchen");
  EXPECT_EQ(Pad("abc", 5), "abc  ");
  EXPECT_EQ(Pad("abcdef", 3), "abc");
  EXPECT_EQ(Pad("abc", 0), "");
  EXPECT_EQ(Centre("  ab  ", 6), "  ab  ");
  // Three blanks are left over; the odd one goes to the right.
  EXPECT_EQ(Centre("abc", 6), " abc  ");
  EXPECT_EQ(Centre("Record Will be added", 30),
            "     Record Will be added     ");
  EXPECT_EQ(Centre("abcdefgh", 4), "abcd");
  EXPECT_EQ(Centre("", 3), "   ");
  EXPECT_EQ(Sub("Kitchen", 1, 3), "Kit");
  EXPECT_EQ(Sub("Kitchen", 5, 10), "hen");
  EXPECT_EQ(Sub("Kitchen", 8, 1), "");
  // Position 0 lies before the text but still uses up one of the two characters asked for, leaving
  // only the K.
  EXPECT_EQ(Sub("Kitchen", 0, 2), "K");
  EXPECT_EQ(Chr(0x9C), "\x9C");
  EXPECT_EQ(Chr(65), "A");
}

TEST(Cp437, EveryByteRoundTrips) {
  std::set<std::string> seen;
  for (int b = 0; b < 256; ++b) {
    // Built with a count so that byte 0 stays in the string as a real character.
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Cp437ToUtf8(byte);
    std::string back;
    ASSERT_TRUE(Utf8ToCp437(utf8, &back)) << b;
    ASSERT_EQ(back, byte) << b;
    // Uniqueness is asked of the conversion, not of GlyphOf, which draws byte 0 and byte 0x20
    // alike.
    EXPECT_TRUE(seen.insert(utf8).second) << "two bytes share " << b;
    EXPECT_GT(std::string(GlyphOf(static_cast<uint8_t>(b))).size(), 0u) << b;
  }
}

TEST(Cp437, Glyphs) {
  struct Case {
    uint8_t byte;
    const char* glyph;
  } cases[] = {{0x00, " "}, {0x01, "☺"}, {0x02, "☻"},     {0x03, "♥"},
               {0x0A, "◙"}, {0x1F, "▼"}, {0x20, " "},     {'A', "A"},
               {0x7F, "⌂"}, {0x9C, "£"}, {0xB0, "░"},     {0xC4, "─"},
               {0xC9, "╔"}, {0xCD, "═"}, {0xBA, "║"},     {0xE1, "ß"},
               {0xE6, "µ"}, {0xFE, "■"}, {0xFF, "\u00A0"}};
  for (const Case& c : cases) {
    // The cast makes a failure print the byte as a number instead of a raw character.
    EXPECT_STREQ(GlyphOf(c.byte), c.glyph) << int(c.byte);
  }
}

TEST(Cp437, Conversions) {
  // The literal is split because a hex escape takes in all the hex digits that follow, and 150
  // would become part of it.
  EXPECT_EQ(Cp("£150.00"),
            "\x9C"
            "150.00");
  EXPECT_EQ(Cp("╔═╗"), "\xC9\xCD\xBB");
  EXPECT_EQ(Cp437ToUtf8("\x9C"
                        "5"),
            "£5");
  EXPECT_EQ(Cp437ToUtf8("a\r\n\f", "\r\n\f"), "a\r\n\f");
  // Without a keep list a carriage return is converted to its picture, unlike in the line above.
  EXPECT_EQ(Cp437ToUtf8("\r"), "♪");
  EXPECT_EQ(Cp437Byte(U'é'), 0x82);
  EXPECT_EQ(Cp437Byte(U'€'), -1);
  EXPECT_EQ(Cp437Byte(U'\n'), '\n');

  std::string out;
  EXPECT_FALSE(Utf8ToCp437("price €5", &out));
  EXPECT_EQ(out, "price 5");                        // what converts is kept
  EXPECT_FALSE(Utf8ToCp437("\xC3", &out));          // cut short
  EXPECT_FALSE(Utf8ToCp437("\xC0\xAF", &out));      // overlong
  EXPECT_FALSE(Utf8ToCp437("\xED\xA0\x80", &out));  // surrogate
  // A continuation byte without a lead byte is malformed, while the emoji below is valid UTF-8
  // that has no code page byte.
  EXPECT_FALSE(Utf8ToCp437("\x80", &out));
  EXPECT_FALSE(Utf8ToCp437("😀", &out));
  EXPECT_TRUE(Utf8ToCp437("Café crème", &out));
  EXPECT_EQ(out, "Caf\x82 cr\x8Ame");
  EXPECT_EQ(Cp("€1"), "?1");
}

TEST(Random, StaysInRange) {
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int r = Random(3, 7);
    ASSERT_GE(r, 3);
    ASSERT_LE(r, 7);
    seen.insert(r);
  }
  // All five values from 3 to 7 must turn up, so both ends are included; over 2000 even draws a
  // missing value is practically impossible.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(Random(4, 4), 4);
  // Bounds given in reverse must still yield a number between them.
  const int r = Random(9, 2);
  EXPECT_TRUE(r >= 2 && r <= 9);
}

TEST(Memory, ReadsMeminfo) {
  const int64_t conventional = FreeMemory(MemorySelector::kConventional);
  EXPECT_GT(conventional, 0);
  // The kernel reports these figures in units of 1024 bytes.
  EXPECT_EQ(conventional % 1024, 0);
  // Zero is allowed because a machine may have no swap.
  EXPECT_GE(FreeMemory(MemorySelector::kVirtual), 0);
  EXPECT_GT(FreeMemory(MemorySelector::kTotal), 0);
}

}  // namespace
// A message too long for its slot keeps its reason whole and shortens the
// path it names.
TEST(FitMessageTest, TheReasonShowsWholeAndThePathShortens) {
  // The reason "No space left on device" and its colon and blank take 25 characters. Width 40
  // leaves 15, enough for ".../ITEM.DAT"; width 33 leaves 8, exactly "ITEM.DAT"; width 30 leaves
  // 5, so only "ITEM" fits. At width 20 the reason itself is cut.
  struct Case {
    const char* text;
    int width;
    const char* shown;
  } cases[] = {
      {"No space left on device: ./ITEM.DAT", 40,
       "No space left on device: ./ITEM.DAT"},
      {"No space left on device: ./ITEM.DAT", 30,
       "No space left on device: ITEM"},
      {"No space left on device: /home/ann/house/ITEM.DAT", 40,
       "No space left on device: .../ITEM.DAT"},
      {"No space left on device: /home/ann/house/ITEM.DAT", 33,
       "No space left on device: ITEM.DAT"},
      {"/mnt/usb/report.pdf: Permission denied", 30,
       "Permission denied: report.pdf"},
      {"No space left on device: ./ITEM.DAT", 20, "No space left on dev"},
      {"Creates Duplicate Key", 30, "Creates Duplicate Key"},
      {"A long message without any path at all", 20, "A long message witho"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitMessage(c.text, c.width), c.shown)
        << c.text << " in " << c.width;
}

}  // namespace hinv::rt
