// `hinv export` and `hinv import` through the real binary: round trips
// that must give the same files, HomeBox's own CSV, and a table of bad
// input that must be reported at its line and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/storage/data_layout.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace hinv::testing {
namespace {

using Json = nlohmann::json;

// Runs export and import as commands and judges them by exit status, by the text on both output
// streams and by the files left behind. The round trips export a demo folder, import the result
// into another folder and compare the two as dumps, CSV columns or parsed JSON. The tests of bad
// input build a file with a known fault, work out the line at which it must be named, and check
// that the target folder is unchanged or was never made. Each test has its own temporary folder,
// and its commands depend on their order, since one reads what another wrote.
class ExchangeToolsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return dir_.File(name); }
  void Demo(int items, const std::string& folder) {
    ASSERT_EQ(RunHinv({"demo", std::to_string(items), Path(folder)}).status, 0);
  }
  Json ExportJson(const std::string& folder) {
    ToolRun r = RunHinv({"export", Path(folder + ".json"), Path(folder)});
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(FileBytes(Path(folder + ".json")));
  }
  TempDir dir_;
};

// The CSV without its first column (the record reference, which a new
// folder numbers its own way) and without the policy (not in the CSV).
std::vector<std::string> ItemColumns(const std::string& csv) {
  std::vector<std::string> rows;
  size_t pos = 0;
  while (pos < csv.size()) {
    // Rows are split at CRLF, and the last row must end in one too, since the next search starts
    // two characters past the one found.
    size_t end = csv.find("\r\n", pos);
    std::string line = csv.substr(pos, end - pos);
    // The reference ends at the first comma and the policy begins after the last, so
    // "7,Hall,Clock,P1" gives "Hall,Clock". This holds as long as neither of those two columns
    // contains a comma itself.
    line = line.substr(line.find(',') + 1);
    rows.push_back(line.substr(0, line.rfind(',')));
    pos = end + 2;
  }
  return rows;
}

TEST_F(ExchangeToolsTest,
       JsonRoundTripGivesTheSameFilesAndASecondImportAddsNothing) {
  Demo(1000, "a");
  ToolRun r = RunHinv({"export", Path("x.json"), Path("a")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunHinv({"import", Path("x.json"), Path("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1000 added, 0 skipped (already there), 0 refused, 51 reference "
            "records created\n");
  EXPECT_EQ(Dumps(Path("a")), Dumps(Path("b")));

  r = RunHinv({"import", Path("x.json"), Path("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The skipped count takes in more than the items: 1010 against the 1000 that were added.
  EXPECT_EQ(r.out,
            "0 added, 1010 skipped (already there), 0 refused, 0 reference "
            "records created\n");
  EXPECT_EQ(Dumps(Path("a")), Dumps(Path("b")));
}

TEST_F(ExchangeToolsTest, JsonLaidOutOtherwiseImportsTheSame) {
  Demo(300, "a");
  // Indented, a field per line, the lists in another order (the items
  // before the locations they name) and the keys of each record sorted.
  Json doc = ExportJson("a");
  // The new key order comes from nlohmann::json, which keeps the keys of an object sorted; dump(4)
  // adds the line breaks and indentation.
  PutFile(Path("other.json"), doc.dump(4));
  ToolRun r = RunHinv({"import", Path("other.json"), Path("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Dumps(Path("a")), Dumps(Path("b")));
  // A bad field is reported at the line on which its record begins.
  doc["items"][7]["value"] = "100000.00";
  const std::string text = doc.dump(4);
  PutFile(Path("other.json"), text);
  size_t at = text.find("\"items\"");
  // Eight searches reach the value of items[7], the eighth item. The search backwards for a brace
  // at the end of a line then finds where that record opens, provided no nested object opens
  // before its value.
  for (int k = 0; k < 8; ++k) at = text.find("\"value\"", at + 1);
  at = text.rfind("{\n", at);
  const int line =
      1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
  r = RunHinv({"import", Path("other.json"), Path("c")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("other.json:" + std::to_string(line) +
                       ": value: not within 0.00 to 99999.99"),
            std::string::npos)
      << r.err;
}

TEST_F(ExchangeToolsTest, ManyItemsAreReadInTheOrderOfTheFile) {
  // Enough items to be read in several batches at once.
  Demo(20000, "a");
  Json doc = ExportJson("a");
  // Indexes near the start, in the middle and at the very end of the 20000 items, so that errors
  // gathered out of order would show.
  const int bad[] = {3, 9000, 19999};
  for (int i : bad) doc["items"][i]["acquired"] = "2021-02-30";
  std::string text;
  // The items are held back until last and then written one to a line, which lets the line of a
  // bad item be worked out from its index.
  for (auto& [key, value] : doc.items()) {
    if (key == "items") continue;
    text +=
        (text.empty() ? "{" : ",\n") + Json(key).dump() + ": " + value.dump();
  }
  text += ",\n\"items\": [";
  int first_item_line = 1 + int(std::count(text.begin(), text.end(), '\n')) + 1;
  for (size_t i = 0; i < doc["items"].size(); ++i)
    text += (i ? ",\n" : "\n") + doc["items"][i].dump();
  text += "\n]}\n";
  PutFile(Path("many.json"), text);
  ToolRun r = RunHinv({"import", Path("many.json"), Path("b")});
  EXPECT_EQ(r.status, 1);
  std::string want;
  for (int i : bad)
    want += Path("many.json") + ":" + std::to_string(first_item_line + i) +
            ": acquired: not a real date YYYY-MM-DD\n";
  // Only the beginning is compared: the three errors must come first and in file order, while any
  // text after them is left open.
  EXPECT_EQ(r.err.substr(0, want.size()), want);
  EXPECT_FALSE(std::filesystem::exists(Path("b")));

  r = RunHinv({"import", "--skip-bad", Path("many.json"), Path("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The 20000 items less the three bad ones.
  EXPECT_EQ(r.out.substr(0, 12), "19997 added,");
  Json got = ExportJson("b");
  ASSERT_EQ(got["items"].size(), 19997u);
  // i runs over the items in the file and k over those imported. k stands still at a bad item, so
  // one lost, added twice or out of place shows up as a mismatch at its i.
  for (size_t i = 0, k = 0; i < doc["items"].size(); ++i) {
    if (std::find(std::begin(bad), std::end(bad), int(i)) != std::end(bad))
      continue;
    ASSERT_EQ(got["items"][k]["description"], doc["items"][i]["description"])
        << i;
    // k moves on here, in the second comparison, so that both look at the same imported item.
    ASSERT_EQ(got["items"][k++]["value"], doc["items"][i]["value"]) << i;
  }
}

TEST_F(ExchangeToolsTest, CsvRoundTripKeepsEveryItemFieldItCarries) {
  Demo(1000, "a");
  ASSERT_EQ(RunHinv({"export", Path("x.csv"), Path("a")}).status, 0);
  ToolRun r = RunHinv({"import", Path("x.csv"), Path("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 11), "1000 added,");
  ASSERT_EQ(RunHinv({"export", Path("y.csv"), Path("b")}).status, 0);
  EXPECT_EQ(ItemColumns(FileBytes(Path("x.csv"))),
            ItemColumns(FileBytes(Path("y.csv"))));
  // The numbers of the items' records are the same too: the owners,
  // locations and cover types of the demo are met in their number order.
  Json a = ExportJson("a"), b = ExportJson("b");
  ASSERT_EQ(a["items"].size(), b["items"].size());
  for (size_t i = 0; i < a["items"].size(); ++i) {
    for (const char* field :
         {"description", "location_name", "owner_name", "cover_type_name",
          "value", "serial_number", "acquired", "disposed"})
      ASSERT_EQ(a["items"][i][field], b["items"][i][field]) << i << field;
  }
  // The CSV has a row for each item and nothing else to count, so the skipped number is exactly
  // 1000 here, unlike the JSON import of the same demo.
  r = RunHinv({"import", Path("x.csv"), Path("b")});
  EXPECT_EQ(r.out.substr(0, 26), "0 added, 1000 skipped (alr") << r.out;
}

TEST_F(ExchangeToolsTest, FormulaCellsAreGuardedAndTheGuardComesOffAgain) {
  // A demo of no items still makes the folder, and leaves the two rows below as the only items
  // that reach "b", at indexes 0 and 1.
  Demo(0, "a");
  PutFile(Path("in.csv"),
          "HB.name,HB.location,HB.purchase_time,HB.serial_number\n"
          "=SUM(A1),+Hall,2020-01-01,-12\n"
          "'Tis a clock,@Loft,2020-01-01,'=x\n");
  ToolRun r = RunHinv({"import", Path("in.csv"), Path("a")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(RunHinv({"export", Path("out.csv"), Path("a")}).status, 0);
  const std::string out = FileBytes(Path("out.csv"));
  // Export puts an apostrophe before a cell that begins with =, +, - or @, so that a spreadsheet
  // takes it as text and not as a formula. A cell that already begins with an apostrophe gets a
  // second one, so 'Tis goes out as ''Tis and import, taking one off, gives 'Tis again.
  EXPECT_NE(out.find(",'+Hall,'=SUM(A1),'-12,"), std::string::npos) << out;
  // An imported "'=x" was itself a guarded "=x".
  EXPECT_NE(out.find(",'@Loft,''Tis a clock,'=x,"), std::string::npos) << out;
  ASSERT_EQ(RunHinv({"import", Path("out.csv"), Path("b")}).status, 0);
  Json b = ExportJson("b");
  EXPECT_EQ(b["items"][0]["description"], "=SUM(A1)");
  EXPECT_EQ(b["items"][0]["location_name"], "+Hall");
  EXPECT_EQ(b["items"][1]["description"], "'Tis a clock");
  EXPECT_EQ(b["items"][1]["serial_number"], "=x");
}

// A CSV as HomeBox writes it: its columns in its order, some HINV has no
// field for, quoted commas, quotes and line breaks, location paths.
const char kHomeBoxCsv[] =
    "HB.import_ref,HB.location,HB.labels,HB.asset_id,HB.archived,HB.url,"
    "HB.name,HB.quantity,HB.description,HB.insured,HB.notes,"
    "HB.purchase_price,HB.purchase_from,HB.purchase_time,HB.manufacturer,"
    "HB.model_number,HB.serial_number,HB.lifetime_warranty,"
    "HB.warranty_expires,HB.warranty_details,HB.sold_to,HB.sold_price,"
    "HB.sold_time,HB.sold_notes,HB.field.Colour\r\n"
    "A1,Home / kitchen,L1 ; L2,000-001,false,,Crème brûlée dish,1,"
    "\"Oven-safe, white\",true,,12.50,Shop,2023-04-01,,,,false,,,,,,,White\r\n"
    "A2,Path /To/ Lounge,,000-002,false,,\"Sofa, three-seat\",1,"
    "\"Says \"\"comfy\"\"\r\non two lines\",true,,899,,2019-10-20,,,SOFA-1,"
    "false,,,,,,,Grey\r\n"
    "A3,Home / kitchen,,000-003,false,,\"Knife \"\"Chef\"\"\",1,,true,,45.5,,"
    "2020-01-02T00:00:00Z,,,KN1,false,,,Ann,30,2024-05-06,,\r\n";

// Follows the quotes by flipping a flag at each one. A doubled quote inside a field flips it twice
// and so changes nothing, which keeps the comma in "Sofa, three-seat" while the commas around that
// field become tabs. The text is taken by value, so the caller's copy is not changed.
std::string AsTsv(std::string csv) {
  // The same rows with tabs: only separators outside quotes change.
  bool quoted = false;
  for (char& c : csv) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) c = '\t';
  }
  return csv;
}

TEST_F(ExchangeToolsTest,
       HomeBoxCsvAndTsvImportWithTheRightRoomsValuesAndDates) {
  for (const char* name : {"hb.csv", "hb.tsv"}) {
    SCOPED_TRACE(name);
    // Each format gets its own folder: in a shared one the second file's rows would be skipped as
    // already there.
    const std::string folder = std::string("f-") + name;
    Demo(5, folder);
    const bool tsv = std::string(name).find("tsv") != std::string::npos;
    PutFile(Path(name), tsv ? AsTsv(kHomeBoxCsv) : kHomeBoxCsv);
    ToolRun r = RunHinv({"import", Path(name), Path(folder)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Kitchen is found whatever its case; Lounge is created.
    EXPECT_NE(r.out.find("3 added, 0 skipped (already there), 0 refused, 1 "
                         "reference records created"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Columns ignored: HB.labels, HB.asset_id"),
              std::string::npos)
        << r.out;
    Json j = ExportJson(folder);
    const Json& items = j["items"];
    // Five demo items and three imported ones, so the rows of the file are at indexes 5, 6 and 7.
    ASSERT_EQ(items.size(), 8u);
    // The description is taken from HB.name; the file's own HB.description, "Oven-safe, white" in
    // this row, is not used for it.
    EXPECT_EQ(items[5]["description"], "Crème brûlée dish");
    // Only the last part of a location path counts, with the spaces around it dropped: "Home /
    // kitchen" meets the demo's Kitchen and "Path /To/ Lounge" gives Lounge.
    EXPECT_EQ(items[5]["location_name"], "Kitchen");
    EXPECT_EQ(items[5]["value"], "12.50");
    EXPECT_EQ(items[5]["acquired"], "2023-04-01");
    // The file has no owner or cover column. Import falls back on these two, and as only Lounge
    // was created, both were already in the demo folder.
    EXPECT_EQ(items[5]["owner_name"], "Whole household");
    EXPECT_EQ(items[5]["cover_type_name"], "Household contents");
    EXPECT_EQ(items[6]["description"], "Sofa, three-seat");
    EXPECT_EQ(items[6]["location_name"], "Lounge");
    // Amounts come out with two decimals however they were written: 899 becomes 899.00 and 45.5
    // becomes 45.50.
    EXPECT_EQ(items[6]["value"], "899.00");
    EXPECT_EQ(items[6]["serial_number"], "SOFA-1");
    EXPECT_EQ(items[7]["description"], "Knife \"Chef\"");
    EXPECT_EQ(items[7]["value"], "45.50");
    // The file has "2020-01-02T00:00:00Z" here; the time of day is dropped.
    EXPECT_EQ(items[7]["acquired"], "2020-01-02");
    // The date disposed is taken from HB.sold_time.
    EXPECT_EQ(items[7]["disposed"], "2024-05-06");
  }
}

// One case of the table below. The pattern in expect is searched for anywhere in the error text,
// so the path of the test folder may stand before it, and brackets meant literally have to be
// escaped.
struct BadInput {
  const char* name;
  std::string file;  // under the test folder
  std::string text;
  std::string expect;  // a regular expression for standard error
};

std::string OwnCsv(const std::string& rows) {
  return "HB.import_ref,HB.location,HB.name,HB.serial_number,"
         "HB.purchase_price,HB.purchase_time,HB.sold_time,HB.insured,"
         "HB.field.Owner,HB.field.Cover,HB.field.Policy\r\n" +
         rows;
}

// Accepted when it stands beside a bad row under --skip-bad. Put before a bad row in the table
// below, it shows that without the option one bad row also holds back the good one.
const char kGoodRow[] = "1,Hall,Kettle,,25.00,2020-01-01,,true,,,\r\n";

TEST_F(ExchangeToolsTest, BadInputIsReportedAtItsLineAndChangesNothing) {
  Demo(20, "a");
  ASSERT_EQ(RunHinv({"export", Path("good.json"), Path("a")}).status, 0);
  const std::string json = FileBytes(Path("good.json"));
  std::string big_value = json;
  // The 9 is the length of the key with its quotes, the colon and the opening quote of the value,
  // so value_at is the first digit and the next quote found is the end of the value.
  const size_t value_at = big_value.find("\"value\":\"") + 9;
  big_value.replace(value_at, big_value.find('"', value_at) - value_at,
                    "100000.00");
  // Counted in the unchanged text, which is the same as big_value up to value_at and so gives the
  // same line.
  const int value_line =
      1 + int(std::count(json.begin(), json.begin() + long(value_at), '\n'));
  // The last item's record breaks off inside (a comma left out).
  std::string broken_item = json;
  const size_t last_item = broken_item.rfind("\"serial_number\"");
  // Takes out the comma before the last serial number, leaving two members with nothing between
  // them. No line break is removed, so the line counted in the sound text still holds.
  broken_item.erase(broken_item.rfind(',', last_item), 1);
  const int broken_line =
      1 + int(std::count(json.begin(), json.begin() + long(last_item), '\n'));
  std::string other_version = json;
  // The 12 is the length of the text searched for, which is replaced whole.
  other_version.replace(other_version.find("\"version\": 1"), 12,
                        "\"version\": 2");
  // Lengths are chosen just past or well past a limit: 26 letters for a location that may have 25,
  // 40 for a name that may have 35. The binary text is given its length of 8 because it contains
  // zero bytes, and a plain C string would end at the first of them.
  const std::vector<BadInput> cases = {
      {"value of 100000", "bad.csv",
       OwnCsv(std::string(kGoodRow) +
              "2,Hall,Clock,,100000,2020-01-01,,true,,,\r\n"),
       "bad.csv:3: HB.purchase_price: not within 0.00 to 99999.99"},
      {"date of 31/02", "bad.csv",
       OwnCsv(std::string(kGoodRow) +
              "2,Hall,Clock,,10,2021-02-31,,true,,,\r\n"),
       "bad.csv:3: HB.purchase_time: \"2021-02-31\" is not a real date"},
      {"date written 31/02/21", "bad.csv",
       OwnCsv("2,Hall,Clock,,10,31/02/21,,true,,,\r\n"),
       "bad.csv:2: HB.purchase_time: \"31/02/21\" is not a real date"},
      {"blank name", "bad.csv", OwnCsv("2,Hall,  ,,10,2021-02-01,,true,,,\r\n"),
       "bad.csv:2: HB.name: blank"},
      {"40-character description", "bad.csv",
       OwnCsv("2,Hall," + std::string(40, 'x') +
              ",,10,2021-02-01,,true,,,\r\n"),
       "bad.csv:2: HB.name: 40 characters, at most 35"},
      {"bad quote", "bad.csv",
       OwnCsv(std::string(kGoodRow) +
              "2,Hall,\"Clock\"x,,10,2021-02-01,,true,,,\r\n"),
       "bad.csv:3: field 3: text after the closing quote"},
      {"truncated CSV", "bad.csv",
       OwnCsv(std::string(kGoodRow) + "2,Hall,\"Clo"),
       "bad.csv:3: field 3: quoted field not closed"},
      {"truncated JSON", "bad.json", json.substr(0, json.size() / 2),
       "bad.json:[0-9]+: JSON: "},
      {"binary file", "bad.dat", std::string("PK\x03\x04\x00\x00\xff\xfe", 8),
       "bad.dat:1: file: not UTF-8 text"},
      {"JSON of another version", "bad.json", other_version,
       "bad.json:3: version: 2 is not a version this HINV reads \\(1\\)"},
      {"JSON value of 100000", "bad.json", big_value,
       "bad.json:" + std::to_string(value_line) +
           ": value: not within 0.00 to 99999.99"},
      {"JSON item not well-formed", "bad.json", broken_item,
       "bad.json:" + std::to_string(broken_line) + ": JSON: "},
      {"JSON record number past the counter", "bad.json",
       "{\"format\": \"hinv\", \"version\": 1,\n\"items\": [\n"
       "{\"record\": 4294967295, \"description\": \"Clock\", "
       "\"acquired\": \"2020-01-01\", \"location_name\": \"Hall\", "
       "\"owner_name\": \"Me\", \"cover_type_name\": \"All\"}]}",
       "bad.json:3: record: not a whole number from 1 to 2147483647"},
      {"JSON list of something else", "bad.json",
       "{\"format\": \"hinv\", \"version\": 1,\n\"items\": [1]}",
       "bad.json:2: items: not a list of JSON objects"},
      {"location name too long", "bad.csv",
       OwnCsv("2," + std::string(26, 'L') +
              ",Clock,,10,2021-02-01,,true,,,\r\n"),
       "bad.csv:2: HB.location: 26 characters, at most 25"},
  };
  const auto before = Snapshot(Path("a"));
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad file is written beside folder "a", not in it, so writing it does not disturb the
    // snapshot.
    PutFile(Path(c.file), c.text);
    ToolRun r = RunHinv({"import", Path(c.file), Path("a")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.expect))) << r.err;
    EXPECT_EQ(r.out, "");
    // Compared as a plain truth value, so a failure does not print the contents of the whole
    // folder.
    EXPECT_TRUE(Snapshot(Path("a")) == before);
    // Into a folder that is not there yet: it is still not there.
    r = RunHinv({"import", Path(c.file), Path("new")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(Path("new")));
  }
}

// A JSON export lists each item's evidence but holds none of its files:
// the import says how many pieces it leaves behind, once, for the items
// it adds.
TEST_F(ExchangeToolsTest, EvidenceListedInTheJsonIsNamedAsNotImported) {
  // The evidence text goes between the list's brackets as it is: an empty string gives an empty
  // list, and two pieces need their own comma.
  auto item = [](const std::string& name, const std::string& evidence) {
    return "{\"description\":\"" + name +
           "\",\"location_name\":\"Hall\",\"owner_name\":\"Ann\","
           "\"cover_type_name\":\"Contents\",\"value\":\"5.00\","
           "\"acquired\":\"2020-01-02\",\"evidence\":[" +
           evidence + "]}";
  };
  const std::string piece =
      "{\"kind\":\"Photo\",\"name\":\"a.jpg\",\"size\":3,"
      "\"sha256\":\"00\",\"date\":\"2021-01-01\",\"note\":\"\"}";
  // Clock has two pieces, Lamp one and Rug none, which makes the 3 pieces expected below.
  PutFile(Path("in.json"), "{\"format\":\"hinv\",\"version\":1,\"items\":[" +
                               item("Clock", piece + "," + piece) + "," +
                               item("Lamp", piece) + "," + item("Rug", "") +
                               "]}\n");
  ToolRun r = RunHinv({"import", Path("in.json"), Path("a")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The three items share one room, one owner and one cover type, so 3 reference records are
  // created and not 9.
  EXPECT_EQ(r.out,
            "Evidence not imported: 3 pieces listed with the items added (the "
            "JSON says what each was, not its file; hinv backup and restore "
            "keep the files)\n"
            "3 added, 0 skipped (already there), 0 refused, 3 reference "
            "records created\n");
  r = RunHinv({"import", Path("in.json"), Path("a")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so this also shows that the notice about evidence is gone when
  // no item is added.
  EXPECT_EQ(r.out,
            "0 added, 3 skipped (already there), 0 refused, 0 reference "
            "records created\n");
}

TEST_F(ExchangeToolsTest, SkipBadImportsTheGoodRowsAndCountsTheRest) {
  PutFile(Path("in.csv"),
          OwnCsv(std::string(kGoodRow) +
                 "2,Hall,Clock,,100000,2020-01-01,,true,,,\r\n"));
  // Into a folder not there yet: made, with the item's room, owner and
  // cover type.
  ToolRun r = RunHinv({"import", "--skip-bad", Path("in.csv"), Path("a")});
  // With --skip-bad a refused row no longer makes the status 1, but it is still named on standard
  // error with its line.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("in.csv:3: HB.purchase_price:"), std::string::npos);
  EXPECT_EQ(r.out,
            "1 added, 0 skipped (already there), 1 refused, 3 reference "
            "records created\n");
}

TEST_F(ExchangeToolsTest, CommandsExplainThemselvesAndRefuseBadArguments) {
  for (const char* cmd : {"export", "import", "backup", "restore", "verify"}) {
    SCOPED_TRACE(cmd);
    ToolRun r = RunHinv({cmd, "--help"});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the usage line.
    EXPECT_EQ(r.out.rfind(std::string("usage: hinv ") + cmd, 0), 0u) << r.out;
    r = RunHinv({cmd});
    // Status 2 stands for a command given wrongly; the runs further down that were given the right
    // number of arguments but could not be done give 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: hinv"), std::string::npos);
    r = RunHinv({cmd, "a", "b", "c"});
    EXPECT_EQ(r.status, 2);
  }
  // Folder "a" has not been made yet, so the complaint about the file's ending shows that the
  // ending is looked at before the folder.
  ToolRun r = RunHinv({"export", Path("x.txt"), Path("a")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(".json or .csv"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  // A file that cannot be made is named as it was given.
  Demo(3, "a");
  r = RunHinv({"export", Path("no/such/folder/x.json"), Path("a")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hinv export: " + Path("no/such/folder/x.json") +
                       ": No such file or directory\n");
}

// A damaged record is never left out in silence: without --skip-damaged
// nothing is written and the status is 1; with it the rest is written.
// Either way the damaged record is named by its file and slot.
TEST_F(ExchangeToolsTest, ExportNamesDamagedRecordsAndWritesOnlyWhenAsked) {
  Demo(50, "a");
  const std::string dat = Path("a") + "/ITEM.DAT";
  std::string bytes = FileBytes(dat);
  // A record takes its own length and an overhead on disk. The slots follow the file's header and
  // count from 1, so slot 7 begins after six whole slots.
  const size_t slot = data::ItemDef().record_length + rt::kSlotOverhead;
  // XOR with a value other than zero changes the byte whatever it held, so the damage does not
  // depend on the demo's data.
  bytes[rt::kDataHeaderSize + 6 * slot + slot / 2] ^= 0x5A;  // slot 7
  PutFile(dat, bytes);
  const std::string line =
      "hinv export: 1 damaged record of ITEM.DAT not exported (slot 7)\n";
  for (const char* name : {"x.json", "x.csv"}) {
    SCOPED_TRACE(name);
    ToolRun r = RunHinv({"export", Path(name), Path("a")});
    EXPECT_EQ(r.status, 1) << r.err;
    // The refusal may say more after this line, so only the beginning is compared; with
    // --skip-damaged the line has to be the whole of standard error.
    EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path(name)));
    r = RunHinv({"export", "--skip-damaged", Path(name), Path("a")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, line);
    // The 50 demo items less the damaged one.
    EXPECT_EQ(r.out.rfind("49 items of", 0), 0u) << r.out;
    EXPECT_TRUE(std::filesystem::exists(Path(name)));
  }
}

}  // namespace
}  // namespace hinv::testing
