/*
 * Checks what pictures show, take and refuse, mostly by tables of cases run through one loop that
 * prints the failing input. Expected texts are written in UTF-8 while pictures work in code page
 * 437, so Shown converts results and Cp converts input. The date test pins the clock, because the
 * century of a two-digit year depends on today.
 */
#include "runtime/base/picture.h"

#include <gtest/gtest.h>

#include "runtime/base/values.h"

namespace hinv::rt {
namespace {

// Money as shown, with "£" for the code page 437 pound sign.
std::string Shown(const Picture& pic, int64_t value) {
  // The pound sign is one byte in Format's result and two in UTF-8, so the length of this text is
  // not its width on screen.
  return Cp437ToUtf8(Format(pic, value));
}

TEST(MoneyFormat, ValueFormats) {
  // The layout "##,##0.00" has nine characters and the pound sign is the tenth, so the largest
  // value fills the width exactly.
  const Picture item = Picture::Money(10, 5);           // £99,999.99
  const Picture total = Picture::Money(13, 7);          // £9,999,999.99
  // Without the first comma the layout is "####,##0.00", eleven characters, and the pound sign
  // makes twelve.
  const Picture extent = Picture::Money(12, 7, false);  // £9999,999.99
  const Picture excess = Picture::Money(9, 4);          // £9,999.99
  struct Case {
    const Picture* pic;
    int64_t pence;
    const char* shown;
  } cases[] = {
      {&item, 15000, "   £150.00"},
      {&item, 0, "     £0.00"},
      {&item, 5, "     £0.05"},
      {&item, 99, "     £0.99"},
      {&item, 100000, " £1,000.00"},
      {&item, 9999999, "£99,999.99"},
      {&item, 10000000, "##########"},
      {&total, 123456789, "£1,234,567.89"},
      {&total, 999999999, "£9,999,999.99"},
      {&total, 1000000000, "#############"},
      {&total, 100000, "    £1,000.00"},
      {&extent, 999999999, "£9999,999.99"},
      {&extent, 123456700, "£1234,567.00"},
      {&extent, 100000, "   £1,000.00"},
      {&extent, 99999, "     £999.99"},
      {&extent, 1000000000, "############"},
      {&excess, 999999, "£9,999.99"},
      {&excess, 25000, "  £250.00"},
      {&excess, 1000000, "#########"},
      {&item, -500, "    -£5.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(*c.pic, c.pence), c.shown) << c.pence;
    // The size is taken from Format's own bytes, and overflowing values must fill the width too.
    EXPECT_EQ(Format(*c.pic, c.pence).size(),
              static_cast<size_t>(c.pic->width));
  }
}

TEST(NumberFormat, Layouts) {
  struct Case {
    const char* layout;
    // The layout's decimals set the scale: 1234 is 12.34 through "###,##0.00", while 1000 is 1,000
    // through "#,###,##0".
    int64_t value;
    const char* shown;
  } cases[] = {
      {"###,##0.00", 0, "      0.00"},
      {"###,##0.00", 1234, "     12.34"},
      {"###,##0.00", 123456, "  1,234.56"},
      {"###,##0.00", 99999999, "999,999.99"},
      {"###,##0.00", 100000000, "##########"},
      {"#,###,##0", 0, "        0"},
      {"#,###,##0", 999, "      999"},
      {"#,###,##0", 1000, "    1,000"},
      {"#,###,##0", 1234567, "1,234,567"},
      {"#,###,##0", 10000000, "#########"},
      {"##0", 5, "  5"},
      {"##0", 100, "100"},
      {"##0", 1000, "###"},
      // '9' is a digit always shown, as '0' is.
      {"##9", 0, "  0"},
      {"##9", 5, "  5"},
      {"##9", 100, "100"},
      {"#,##9.99", 0, "    0.00"},
      {"####,##0.00", 12345678, " 123,456.78"},
      {"####,##0.00", 123456789, "1234,567.89"},
      {"####,##0.00", 5, "       0.05"},
      {"##,###,##0.00", 0, "         0.00"},
      {"##,###,##0.00", 123456789012, "#############"},
      {"##,###,##0.00", 9999999999, "99,999,999.99"},
      {"##,###,##0.00", 100000, "     1,000.00"},
      // The signed amount: a trailing sign position.
      {"###,##0.00-", -150000, "  1,500.00-"},
      {"###,##0.00-", 150000, "  1,500.00 "},
      {"###,##0.00-", 0, "      0.00 "},
      {"###,##0.00-", -99999999, "999,999.99-"},
      {"###,##0.00-", -100000000, "###########"},
      // Without one, a minus stands before the first digit.
      {"###,##0.00", -1234, "    -12.34"},
      {"###,##0.00", -99999999, "##########"},
  };
  for (const Case& c : cases) {
    // The width is the layout's length, so without a sign position a minus needs a blank to spare:
    // -1234 has one, -99999999 does not.
    const Picture pic = Picture::Number(c.layout);
    EXPECT_EQ(Format(pic, c.value), c.shown) << c.layout << " " << c.value;
  }
}

TEST(OtherFormats, DateTimeText) {
  // Day 0 means no date and shows blank, although it also counts as a day in the calendar.
  EXPECT_EQ(Format(Picture::Date(), 0), "        ");
  EXPECT_EQ(Format(Picture::Date(), DayNumber(24, 12, 1991)), "24/12/91");
  // 12.5 hours are 45,000 seconds, or 4,500,000 hundredths.
  EXPECT_EQ(Format(Picture::Time(), 4500000), "12:30:00");
  // 150 hours would be "150:00:00", nine characters for a width of eight.
  EXPECT_EQ(Format(Picture::Time(), 100LL * 3600 * 150), "########");
  EXPECT_EQ(Format(Picture::Text(4), 42), "  42");
}

TEST(Decimals, OfEachKind) {
  EXPECT_EQ(Picture::Number("###,##0.00").decimals(), 2);
  EXPECT_EQ(Picture::Number("#,###,##0").decimals(), 0);
  // The trailing sign must not be counted as a third decimal.
  EXPECT_EQ(Picture::Number("###,##0.00-").decimals(), 2);
  EXPECT_EQ(Picture::Money(10, 5).decimals(), 2);
  EXPECT_EQ(Picture::Date().decimals(), 0);
  EXPECT_EQ(Picture::Number("##0").width, 3);
  EXPECT_EQ(Picture::Date().width, 8);
}

TEST(MoneyParse, Cases) {
  // The two pictures differ in their digit limits: five for item, so 100000 pounds is refused, and
  // seven for extent.
  const Picture item = Picture::Money(10, 5);
  const Picture extent = Picture::Money(12, 7, false);
  struct Case {
    const Picture* pic;
    const char* text;  // UTF-8; "£" becomes byte 0x9C
    int64_t pence;     // -1 refused
  } cases[] = {
      {&item, "150", 15000},
      {&item, "150.5", 15050},
      {&item, "150.05", 15005},
      {&item, ".5", 50},
      {&item, "150.", 15000},
      {&item, "£150.00", 15000},
      {&item, "   £150.00", 15000},
      {&item, "£ 150", 15000},
      {&item, "99,999.99", 9999999},
      {&item, "99999.99", 9999999},
      {&item, "0099999", 9999900},
      {&item, "", 0},
      {&item, "     ", 0},
      {&item, "0", 0},
      {&item, "100000", -1},
      {&item, "100,000.00", -1},
      {&item, "1.234", -1},
      {&item, "-5", -1},
      {&item, "5-", -1},
      {&item, "12a", -1},
      {&item, "1.2.3", -1},
      {&item, "£", -1},
      {&item, ".", -1},
      {&item, "1 000", -1},
      {&item, "150£", -1},
      {&item, "1.5,0", -1},
      {&extent, "9999999.99", 999999999},
      {&extent, "9,999,999.99", 999999999},
      {&extent, "10000000", -1},
  };
  for (const Case& c : cases) {
    // No case expects 77, so a Parse that succeeds without writing the value is caught.
    int64_t v = 77;
    // Parse looks for the single byte 0x9C; the two UTF-8 bytes of "£" would be refused as stray
    // characters.
    const bool ok = Parse(*c.pic, Cp(c.text), &v);
    EXPECT_EQ(ok, c.pence >= 0) << c.text;
    if (ok) {
      EXPECT_EQ(v, c.pence) << c.text;
    }
  }
}

TEST(MoneyParse, EveryShownValueParsesBack) {
  // Shown values carry leading blanks, the pound sign and commas, and Parse has to see through
  // them. 9999999 is the largest value that five digits hold.
  const Picture item = Picture::Money(10, 5);
  for (int64_t v : {0LL, 1LL, 99LL, 100LL, 15000LL, 123456LL, 9999999LL}) {
    int64_t back = -1;
    // Stops at a refusal, since back would then still be -1 and comparing it would say nothing
    // new.
    ASSERT_TRUE(Parse(item, Format(item, v), &back)) << v;
    EXPECT_EQ(back, v);
  }
}

TEST(NumberParse, Cases) {
  struct Case {
    // "-5" is refused or taken depending on whether the layout ends in '-'; the sign may then be
    // typed before or after the digits.
    const char* layout;
    const char* text;
    int64_t value;
    bool ok;
  } cases[] = {
      {"###,##0.00", "1,234.56", 123456, true},
      {"###,##0.00", "12", 1200, true},
      {"###,##0.00", "1234567", 0, false},
      {"###,##0.00", "-5", 0, false},
      {"###,##0.00-", "5.00-", -500, true},
      {"###,##0.00-", "-5", -500, true},
      {"#,###,##0", "1,000", 1000, true},
      {"#,###,##0", "1.5", 0, false},
      {"##0", "999", 999, true},
      {"##0", "1000", 0, false},
      {"##0", "", 0, true},
      {"##9", "100", 100, true},
      {"##9", "1000", 0, false},
  };
  for (const Case& c : cases) {
    int64_t v = 77;
    const bool ok = Parse(Picture::Number(c.layout), c.text, &v);
    EXPECT_EQ(ok, c.ok) << c.layout << " " << c.text;
    // The value is compared when success was also expected, so a wrongly accepted text is reported
    // once.
    if (ok && c.ok) {
      EXPECT_EQ(v, c.value) << c.layout << " " << c.text;
    }
  }
}

TEST(DateTimeParse, ThroughPictures) {
  // With today in 2026 two-digit years fall in 1937 to 2036, so "24" means 2024, a leap year with
  // a 29 February.
  SetFakeClock(DayNumber(22, 12, 2026), 0);
  int64_t v = 0;
  EXPECT_TRUE(Parse(Picture::Date(), "29/02/24", &v));
  EXPECT_EQ(v, DayNumber(29, 2, 2024));
  EXPECT_FALSE(Parse(Picture::Date(), "31/02/26", &v));
  EXPECT_TRUE(Parse(Picture::Date(), "        ", &v));
  // v held the day parsed above, so the 0 shows that a blank date is written and not skipped.
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(Parse(Picture::Time(), "12:30:00", &v));
  EXPECT_EQ(v, 4500000);
  // Two parts are a valid form, so it is the hour above 23 that is refused.
  EXPECT_FALSE(Parse(Picture::Time(), "25:00", &v));
  // Day 0 switches back to the real clock; the setting is global and would otherwise reach later
  // tests.
  SetFakeClock(0, 0);
}

TEST(Accepts, TypedCharacters) {
  const Picture money = Picture::Money(10, 5);
  EXPECT_TRUE(Accepts(money, '7'));
  EXPECT_TRUE(Accepts(money, '.'));
  EXPECT_TRUE(Accepts(money, ','));
  EXPECT_TRUE(Accepts(money, '\x9C'));
  EXPECT_FALSE(Accepts(money, '-'));
  EXPECT_FALSE(Accepts(money, 'a'));
  EXPECT_TRUE(Accepts(Picture::Date(), '/'));
  EXPECT_FALSE(Accepts(Picture::Date(), ':'));
  EXPECT_TRUE(Accepts(Picture::Time(), ':'));
  EXPECT_FALSE(Accepts(Picture::Time(), '/'));
  // A point is taken when the layout has decimals, and a minus when it has a sign position.
  EXPECT_FALSE(Accepts(Picture::Number("#,###,##0"), '.'));
  EXPECT_TRUE(Accepts(Picture::Number("###,##0.00-"), '-'));
  EXPECT_TRUE(Accepts(Picture::Text(5), 'a'));
  // A byte above 0x7F is a code page 437 letter, and must pass even where char is signed.
  EXPECT_TRUE(Accepts(Picture::Text(5), '\x82'));
  EXPECT_FALSE(Accepts(Picture::Text(5), '\n'));
}

}  // namespace
}  // namespace hinv::rt
