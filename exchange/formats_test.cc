/*
 * Checks the exchange formats from the outside: CSV reading, cutting and writing, the value
 * conversions, the formula guard and the manifest. Most tests run tables of inputs, and
 * SCOPED_TRACE or a streamed value names the entry that failed. Where a conversion has a fast
 * path, its result is compared with snprintf or the runtime's own conversion, so the two must
 * agree. The CSV part test instead compares the reader with itself, taking one uncut reading as
 * the standard for every way of cutting the same text.
 */
#include "exchange/formats.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "exchange/csv.h"
#include "exchange/manifest.h"
#include "runtime/base/values.h"

namespace hinv::exchange {
namespace {

TEST(CsvTest, ReadsWhatRfc4180AllowsAndSaysWhereItBreaks) {
  // The lines are those on which each record begins, not a running count of records.
  struct Case {
    const char* text;
    std::vector<std::vector<std::string>> fields;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}, {1}},
      {"\"two\nlines\",z\nnext,\n",
       {{"two\nlines", "z"}, {"next", ""}},
       {1, 3}},
      {"\xEF\xBB\xBFh\n\n,\n", {{"h"}, {"", ""}}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<CsvRecord> records;
    CsvProblem p;
    ASSERT_TRUE(ParseCsv(c.text, ',', &records, &p)) << p.why;
    // Stops here on a mismatch, since the loop below indexes both lists.
    ASSERT_EQ(records.size(), c.fields.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].fields, c.fields[i]);
      EXPECT_EQ(records[i].line, c.lines[i]);
    }
  }
  const struct {
    const char* text;
    int line, field;
    const char* why;
  } bad[] = {
      {"a,b\nc,d\"e\n", 2, 1, "a quote inside an unquoted field"},
      {"a\n\"b\"c\n", 2, 0, "text after the closing quote"},
      {"a,b\nc,\"d\ne", 2, 1, "quoted field not closed"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    std::vector<CsvRecord> records;
    CsvProblem p;
    ASSERT_FALSE(ParseCsv(b.text, ',', &records, &p));
    EXPECT_EQ(p.line, b.line);
    EXPECT_EQ(p.field, b.field);
    // Only the start of the message is fixed; the reader may add detail after it.
    EXPECT_EQ(p.why.find(b.why), 0u) << p.why;
  }
}

// What one reading from the start hands on: the records, then the fault.
struct Reading {
  std::vector<std::pair<int, std::vector<std::string>>> records;
  bool read = true;
  CsvProblem problem;
};

void Keep(const CsvRecord& r, Reading* out) {
  out->records.push_back({r.line, r.fields});
}

// Compares the problem after a good reading too, so a part that succeeds must not leave a fault
// behind. If the outcomes differ, the fault's details are not compared.
void ExpectSame(const Reading& whole, const Reading& parts) {
  EXPECT_EQ(parts.records, whole.records);
  ASSERT_EQ(parts.read, whole.read);
  EXPECT_EQ(parts.problem.line, whole.problem.line);
  EXPECT_EQ(parts.problem.field, whole.problem.field);
  EXPECT_EQ(parts.problem.why, whole.problem.why);
}

// A large CSV is cut where the count of quotes says a record ends and the
// parts are read apart: in order, they hand on what one reading does, also
// past a quoted line break and up to the same first fault, at every size.
TEST(CsvTest, PartsReadInOrderAreOneReading) {
  // Each text puts quotes or line breaks where a cut could go wrong: doubled quotes, blank lines
  // inside a field, and faults with good rows before or after them.
  const char* const texts[] = {
      "h1,h2\r\na,b\r\n\"x,\ny\",\"q\"\"\nq\"\r\n\n,\nlast,one",
      "h\n\"a\n\n\nb\"\n\"\"\n\"\"\"\"\nend\n",
      "h\na\nb\"c\nd\ne\"\nf\n",         // a quote in an unquoted field
      "h\n\"a\"x\nb\n",                  // text after the closing quote
      "h\nok\n\"open\nnever\nclosed\n",  // the file ends inside quotes
      "h\n\"a\nb\"\"\nc\"\nd\n\"e\"\"\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string_view all(text);
    // The header, then the rest from where it ended.
    Reading whole;
    CsvPart rows;
    // Returning false stops the reading after the header, and rows receives what is left, with its
    // starting line.
    ASSERT_TRUE(ReadCsvPart(
        all, {0, all.size(), 1}, ',', [](const CsvRecord&) { return false; },
        &whole.problem, &rows));
    ASSERT_GT(rows.begin, 0u);
    whole.read = ReadCsvPart(
        all, rows, ',',
        [&](const CsvRecord& r) { return Keep(r, &whole), true; },
        &whole.problem);
    // From one byte up to the whole text, so the wanted cut falls on every position, including
    // inside quoted fields.
    for (size_t size = 1; size <= all.size(); ++size) {
      SCOPED_TRACE(size);
      Reading parts;
      const std::vector<CsvPart> cut = CutCsv(all, rows, size);
      ASSERT_FALSE(cut.empty());
      EXPECT_EQ(cut.front().begin, rows.begin);
      EXPECT_EQ(cut.back().end, all.size());
      // Stops at the first part that fails, as a single reading would, so later parts cannot add
      // records or replace the fault.
      for (size_t k = 0; k < cut.size() && parts.read; ++k) {
        // With the two checks above, this shows that the parts cover the rows without gap or
        // overlap.
        if (k > 0) EXPECT_EQ(cut[k].begin, cut[k - 1].end);
        parts.read = ReadCsvPart(
            all, cut[k], ',',
            [&](const CsvRecord& r) { return Keep(r, &parts), true; },
            &parts.problem);
      }
      ExpectSame(whole, parts);
    }
  }
}

TEST(CsvTest, WrittenLinesReadBackAsTheSameFields) {
  const std::vector<std::string> fields = {
      "plain", "with, comma",      "a \"quote\"", "two\r\nlines", " padded ",
      "",      "Crème brûlée dish"};
  std::vector<CsvRecord> records;
  CsvProblem p;
  ASSERT_TRUE(ParseCsv(CsvLine(fields) + CsvLine(fields), ',', &records, &p));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].fields, fields);
  EXPECT_EQ(records[1].line, 3);
  EXPECT_EQ(CsvLine({"a", "b"}), "a,b\r\n");
}

TEST(CsvTest, TextIsUtf8WithoutControlBytes) {
  int line = 0;
  EXPECT_TRUE(IsText("Crème\tbrûlée\r\n", &line));
  // The length is given because the text ends in a zero byte, which a plain C string would lose.
  EXPECT_FALSE(IsText(std::string("ok\nbad \0", 8), &line));
  EXPECT_EQ(line, 2);
  EXPECT_FALSE(IsText("caf\xE9\n", &line));  // Latin-1, not UTF-8
  EXPECT_FALSE(IsText("cut \xC3", &line));   // a sequence cut short
}

TEST(FormatsTest, MoneyDatesAndTimesBothWays) {
  // Starts at a value that no case expects, so a parser that returns true without storing is
  // noticed.
  int64_t pence = -1;
  for (const auto& [text, want] :
       std::vector<std::pair<const char*, int64_t>>{{"1299.99", 129999},
                                                    {"45.5", 4550},
                                                    {"7", 700},
                                                    {"", 0},
                                                    {" 0.01 ", 1}}) {
    EXPECT_TRUE(ParseMoney(text, &pence)) << text;
    EXPECT_EQ(pence, want) << text;
  }
  for (const char* bad : {"-1", "1,299.99", "12.345", "£5", "1e3", ".5", "x"})
    EXPECT_FALSE(ParseMoney(bad, &pence)) << bad;
  EXPECT_EQ(MoneyText(129999), "1299.99");
  EXPECT_EQ(MoneyText(5), "0.05");

  int32_t day = -1;
  ASSERT_TRUE(ParseIsoDate("2024-02-29", &day));
  EXPECT_EQ(DateText(day), "2024-02-29");
  // A round trip alone would pass if both directions were wrong in the same way; this ties the
  // number to the runtime's calendar.
  EXPECT_EQ(day, rt::DayNumber(29, 2, 2024));
  ASSERT_TRUE(ParseIsoDate("2020-01-02T10:00:00Z", &day));
  EXPECT_EQ(DateText(day), "2020-01-02");
  // Holds a 29 February outside a leap year and the days just outside the accepted range,
  // 1899-12-31 and 2100-01-01.
  for (const char* bad : {"2021-02-29", "2021-02-31", "2021-13-01",
                          "1899-12-31", "2100-01-01", "31/02/2021", "2021-1-1"})
    EXPECT_FALSE(ParseIsoDate(bad, &day)) << bad;
  EXPECT_TRUE(ParseIsoDate("", &day));
  EXPECT_EQ(day, 0);
  EXPECT_EQ(DateText(0), "");

  int32_t t = -1;
  ASSERT_TRUE(ParseIsoTime("23:59:59", &t));
  // 23:59:59 is 86,399 seconds, times 100.
  EXPECT_EQ(t, 8639900);
  EXPECT_EQ(TimeText(t), "23:59:59");
  ASSERT_TRUE(ParseIsoTime("08:00:01.25", &t));
  EXPECT_EQ(TimeText(t), "08:00:01.25");  // no hundredth is lost
  EXPECT_FALSE(ParseIsoTime("24:00:00", &t));
  EXPECT_FALSE(ParseIsoTime("8:00", &t));
}

TEST(FormatsTest, WrittenValuesAreThoseOfPrintf) {
  // The extremes matter most: INT64_MIN has a magnitude that only the unsigned type can hold.
  for (int64_t pence :
       {int64_t{0}, int64_t{5}, int64_t{-5}, int64_t{100}, int64_t{129999},
        int64_t{-129999}, INT64_MAX, INT64_MIN}) {
    uint64_t mag = pence < 0 ? 0 - uint64_t(pence) : uint64_t(pence);
    char want[48];
    std::snprintf(want, sizeof want, "%s%llu.%02llu", pence < 0 ? "-" : "",
                  (unsigned long long)(mag / 100),
                  (unsigned long long)(mag % 100));
    EXPECT_EQ(MoneyText(pence), want) << pence;
  }
  // These sit on both sides of a whole second and at the end of the day; the last is 23:00:59.01,
  // where each zero fill shows.
  for (int32_t t : {0, 1, 99, 100, 8639900, 8639999, 360000 * 23 + 5901}) {
    int32_t secs = t / 100;
    char want[48];
    int n = std::snprintf(want, sizeof want, "%02d:%02d:%02d", secs / 3600,
                          secs / 60 % 60, secs % 60);
    if (t % 100 != 0)
      std::snprintf(want + n, sizeof want - n, ".%02d", t % 100);
    EXPECT_EQ(TimeText(t), want) << t;
  }
  for (int32_t day : {rt::DayNumber(1, 1, 1900), rt::DayNumber(31, 12, 2099),
                      rt::DayNumber(9, 10, 2026)}) {
    rt::Ymd d = rt::DateOf(day);
    char want[16];
    std::snprintf(want, sizeof want, "%04d-%02d-%02d", d.year, d.month, d.day);
    EXPECT_EQ(DateText(day), want) << day;
  }
}

TEST(FormatsTest, TextConvertsAsTheCodePageTablesSayForEveryByte) {
  // Starts at 1, leaving out the zero byte. The letters on both sides keep a blank under test from
  // being trimmed as padding.
  for (int b = 1; b < 256; ++b) {
    const std::string cp437 = std::string("a") + char(b) + "z";
    const std::string utf8 = rt::Cp437ToUtf8(cp437);
    EXPECT_EQ(FieldText(cp437 + "   "), utf8) << b;
    std::string back, want;
    // Compares the outcome as well as the bytes, so the plain text shortcut cannot differ from the
    // table in either.
    EXPECT_EQ(StoredText(utf8, &back), rt::Utf8ToCp437(utf8, &want)) << b;
    EXPECT_EQ(back, want) << b;
  }
  std::string out = "old";
  EXPECT_FALSE(StoredText("\xE2\x82\xAC", &out));  // the euro sign
  EXPECT_EQ(FieldText("   "), "");
}

TEST(FormatsTest, FormulaGuardGoesOnAndComesOffOnce) {
  for (const char* text : {"=1+1", "+44 20", "-5", "@SUM", "\tx", "\rx", "'=x",
                           "'Tis", "plain", ""}) {
    // Covers guarded and unguarded texts alike: "'Tis" goes out as "''Tis" and loses one quote on
    // return, while "plain" passes through untouched.
    EXPECT_EQ(UnguardFormula(GuardFormula(text)), text) << text;
  }
  EXPECT_EQ(GuardFormula("=1+1"), "'=1+1");
  EXPECT_EQ(GuardFormula("plain"), "plain");
  EXPECT_EQ(UnguardFormula("'Tis"), "'Tis");  // not a guard
}

TEST(ManifestTest, ReadsBackAndRefusesAnyChange) {
  Manifest m;
  m.program = "HINV-1 v2.1A";
  m.date = "2026-12-25 05:40:12";
  // The second entry has a blank in its name and -1 for its records, and both must survive the
  // round trip.
  m.files = {{"ITEM.DAT", 75, 1, std::string(64, 'a')},
             {"evidence/a photo.jpg", 9, -1, std::string(64, 'b')}};
  const std::string text = ManifestText(m);
  Manifest back;
  std::string why;
  ASSERT_TRUE(ParseManifest(text, &back, &why)) << why;
  ASSERT_EQ(back.files.size(), 2u);
  EXPECT_EQ(back.files[1].name, "evidence/a photo.jpg");
  EXPECT_EQ(back.files[1].records, -1);
  EXPECT_EQ(back.date, m.date);
  // Flips the lowest bit of one byte at a time, so a byte that the manifest's checks did not cover
  // would be found by its position.
  for (size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] ^= 1;
    EXPECT_FALSE(ParseManifest(changed, &back, &why)) << i;
  }
  // Losing just the last byte must be refused as well.
  EXPECT_FALSE(ParseManifest(text.substr(0, text.size() - 1), &back, &why));
  // The well-known SHA-256 example for "abc" ties the hash to the standard and its text to
  // lower-case hex.
  EXPECT_EQ(Sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace hinv::exchange
