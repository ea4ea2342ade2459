// The JSON import's reading apart: the cut into records and skeleton, and a
// record's fields, against what the JSON library makes of the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>

#include "exchange/json_records.h"
#include "exchange/json_split.h"

namespace hinv::exchange {
namespace {

using Json = nlohmann::json;
using Kind = JsonValue::Kind;

// The skeleton with each stand-in (an empty object holding the record's
// line breaks) replaced by its record again: the document itself.
std::string Rebuilt(const std::string& text, const JsonSplit& split) {
  const std::string& skeleton = split.skeleton;
  std::string out;
  size_t from = 0;   // in the skeleton
  size_t shift = 0;  // how much shorter the skeleton is so far
  for (const JsonRecordSpan& r : split.records) {
    const size_t stand_in = r.begin - shift;
    out += skeleton.substr(from, stand_in - from);
    const std::string record = text.substr(r.begin, r.end - r.begin);
    const size_t breaks =
        size_t(std::count(record.begin(), record.end(), '\n'));
    EXPECT_EQ(skeleton.substr(stand_in, breaks + 2),
              "{" + std::string(breaks, '\n') + "}");
    out += record;
    from = stand_in + breaks + 2;
    shift += record.size() - (breaks + 2);
  }
  // substr throws when its start lies past the end; min turns a skeleton that ends too early into
  // a failed comparison at the caller.
  return out + skeleton.substr(std::min(from, skeleton.size()));
}

TEST(JsonSplitTest, CutsTheRecordsOfTopLevelListsAndKeepsEveryLine) {
  // lines holds the line, counted from 1, of the opening brace of the record at the same index.
  // Only the size of records is compared before both are indexed, so the two lists must be equally
  // long.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> records;
    std::vector<int> lines;
  };
  const std::vector<Case> cases = {
      {"one record a line",
       "{\"format\": \"hinv\",\n \"items\": [\n  {\"a\":1},\n  {\"b\":2}\n]}",
       {"{\"a\":1}", "{\"b\":2}"},
       {3, 4}},
      {"brackets, braces and escaped quotes inside strings",
       "{\"items\": [{\"d\":\"}]{[\\\"\\\\\"},{\"e\":\"\\\\\"}]}",
       {"{\"d\":\"}]{[\\\"\\\\\"}", "{\"e\":\"\\\\\"}"},
       {1, 1}},
      {"a record over several lines, nested lists kept inside it",
       "{\"items\": [\n{\n\"a\": [1,\n{\"x\": [2]}],\n\"b\": {}\n}\n]}",
       {"{\n\"a\": [1,\n{\"x\": [2]}],\n\"b\": {}\n}"},
       {2}},
      {"objects deeper down or in a top-level object are not records",
       "{\"header\": {\"x\": {\"y\": 1}}, \"lists\": [[{\"z\": 1}]]}",
       {},
       {}},
      {"a document that is a list has no records",
       "[{\"a\": [{\"b\": 1}]}]",
       {},
       {}},
      {"many records over many lines",
       "{\"items\": [\n{\"a\":\n1},\n{\"b\": \"x\"\n},\n{}\n,{\"c\":[\n]}]}",
       {"{\"a\":\n1}", "{\"b\": \"x\"\n}", "{}", "{\"c\":[\n]}"},
       {2, 4, 6, 7}},
      {"a record cut short stays in the skeleton",
       "{\"items\": [{\"a\":1}, {\"b\"",
       {"{\"a\":1}"},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonSplit split;
    // With the default piece size of 4 MiB, size / piece_size + 1 comes to 1 for these short
    // texts: this is the undivided reading that the next one is held against.
    SplitJsonRecords(c.text, &split);
    // Read in pieces of a line or more, on threads: the same cut.
    JsonSplit pieces;
    SplitJsonRecords(c.text, &pieces, 1);
    EXPECT_EQ(pieces.skeleton, split.skeleton);
    // ASSERT, because the loop indexes pieces.records up to the size of split.records.
    ASSERT_EQ(pieces.records.size(), split.records.size());
    for (size_t i = 0; i < split.records.size(); ++i) {
      EXPECT_EQ(pieces.records[i].begin, split.records[i].begin);
      EXPECT_EQ(pieces.records[i].end, split.records[i].end);
      EXPECT_EQ(pieces.records[i].line, split.records[i].line);
    }
    ASSERT_EQ(split.records.size(), c.records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      const JsonRecordSpan& r = split.records[i];
      EXPECT_EQ(c.text.substr(r.begin, r.end - r.begin), c.records[i]);
      EXPECT_EQ(r.line, c.lines[i]);
    }
    EXPECT_EQ(Rebuilt(c.text, split), c.text);
    EXPECT_EQ(std::count(split.skeleton.begin(), split.skeleton.end(), '\n'),
              std::count(c.text.begin(), c.text.end(), '\n'));
    // The skeleton of a well-formed document is well-formed, and holds an
    // empty object where each record stood.
    if (Json::accept(c.text)) {
      Json whole = Json::parse(c.text);
      Json skeleton = Json::parse(split.skeleton);
      // The order matters: looking up a name in a document that is a list, as one case is, would
      // throw.
      if (whole.is_object() && whole.contains("items") &&
          whole["items"].is_array()) {
        for (const Json& r : skeleton["items"]) EXPECT_EQ(r, Json::object());
      }
    }
  }
}

// A raw line break inside a string can make a piece begin within that string, so the two piece
// sizes may find different records. Hence only what holds for either cut is checked: the text can
// be rebuilt, and the spans are in order, do not overlap and begin at a brace. In the second text
// the leading closing brackets meet depth 0 and leave it there, so the record after them is still
// found.
TEST(JsonSplitTest, DocumentsThatAreNotWellFormedAreStillCutIntoTheirText) {
  const std::string texts[] = {
      "{\"items\": [{\"a\": \"a line\nbreak\"}, {\"b\": 1}]}",
      "]]}}\n{\"items\": [{\"a\": 1}]}}}\n]]{[{\n",
      "{\"items\": [{\"a\": \"\\\"\n}, {\"b\": \"\n\"}\n]}",
      "{\"x\": [{\n\"never closed",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    for (size_t piece : {size_t{1}, size_t{1} << 30}) {
      JsonSplit split;
      SplitJsonRecords(text, &split, piece);
      EXPECT_EQ(Rebuilt(text, split), text);
      size_t last = 0;
      for (const JsonRecordSpan& r : split.records) {
        EXPECT_GE(r.begin, last);
        EXPECT_EQ(text[r.begin], '{');
        last = r.end;
      }
    }
  }
}

TEST(JsonRecordTest, FieldsAreWhatTheLibraryReads) {
  JsonRecord r;
  std::string why;
  size_t at = 0;
  const std::string text =
      "{\"s\": \"Cr\\u00e8me \\\"br\\u00fbl\\u00e9e\\\"\", \"n\": -12, "
      "\"big\": 18446744073709551615, \"f\": 1.5, \"z\": null, \"t\": true, "
      "\"address\": [\"a\", 2, [\"deep\"]], \"o\": {\"x\": \"hidden\"}, "
      "\"s\": \"last\"}";
  // ASSERT, because the lines below dereference what Find returns.
  ASSERT_TRUE(ParseJsonRecord(text, &r, &why, &at)) << why;
  EXPECT_EQ(r.Find("s")->text, "last");  // the last of two counts
  EXPECT_EQ(r.Find("n")->kind, Kind::kInteger);
  EXPECT_EQ(r.Find("n")->integer, -12);
  // The text holds 2^64 - 1, which arrives as an unsigned number and is clamped.
  EXPECT_EQ(r.Find("big")->integer, INT64_MAX);
  EXPECT_EQ(r.Find("f")->kind, Kind::kNumber);
  EXPECT_EQ(r.Find("z")->kind, Kind::kNull);
  EXPECT_EQ(r.Find("t")->kind, Kind::kBool);
  const JsonValue* address = r.Find("address");
  ASSERT_EQ(address->kind, Kind::kList);
  ASSERT_EQ(address->items.size(), 3u);
  EXPECT_EQ(address->items[0].text, "a");
  EXPECT_EQ(address->items[1].integer, 2);
  // The inner list becomes an element with its kind only; "deep" stands at depth 3 and is dropped.
  EXPECT_EQ(address->items[2].kind, Kind::kList);
  EXPECT_EQ(r.Find("o")->kind, Kind::kObject);
  EXPECT_EQ(r.Find("x"), nullptr);  // nested fields are not the record's
  EXPECT_EQ(r.Find("missing"), nullptr);

  // The record is filled afresh: nothing of the last one is left.
  ASSERT_TRUE(ParseJsonRecord("{\"s\": \"Cr\\u00e8me\"}", &r, &why, &at));
  EXPECT_EQ(r.Find("s")->text, "Cr\xC3\xA8me");
  EXPECT_EQ(r.Find("n"), nullptr);

  // "[1]" and the empty text are turned away by the check of the first character; the others reach
  // the parser and fail there.
  for (const char* bad : {"{\"a\": 1,}", "{\"a\": 1} {}", "[1]",
                          "{\"a\": \"\n\"}", "{\"a\": tru}", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseJsonRecord(bad, &r, &why, &at));
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace hinv::exchange
