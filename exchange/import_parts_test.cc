// Imports large enough to be read in several parts on several threads: the
// rows are checked, reported and added as one reading in file order would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/files.h"
#include "exchange/import.h"
#include "runtime/base/folders.h"
#include "runtime/base/values.h"
#include "runtime/storage/atomic_file.h"
#include "runtime/storage/data_file.h"
#include "tests/support/temp_dir.h"

namespace hinv::exchange {
namespace {

// More rows than one part of a CSV (1 MiB) or one batch of JSON records
// (4,096) holds, several times over.
constexpr int kRows = 30000;

enum class Fault { kNone, kValue, kDate, kBlank };

// Faults spread over the file, some in neighbouring rows.
Fault FaultOf(int i) {
  if (i % 2111 == 5) return Fault::kValue;
  if (i % 3001 == 17 || i % 3001 == 18) return Fault::kDate;
  if (i == kRows - 1 || i % 7919 == 1) return Fault::kBlank;
  return Fault::kNone;
}

struct Made {
  std::string text;
  std::vector<std::string> problems;  // as the import must report them
  int bad = 0;
};

// A CSV whose every 97th description is quoted across two lines.
Made Csv(const std::string& file) {
  Made m;
  m.text = "HB.name,HB.location,HB.purchase_price,HB.purchase_time\n";
  int line = 2;
  for (int i = 0; i < kRows; ++i) {
    const Fault f = FaultOf(i);
    std::string name = "Item " + std::to_string(i);
    if (i % 97 == 0) name = "\"" + name + ",\nsecond \"\"line\"\"\"";
    if (f == Fault::kBlank) name = "";
    const std::string value = f == Fault::kValue ? "100000.00" : "12.50";
    const std::string date = f == Fault::kDate ? "2021-02-31" : "2020-01-02";
    m.text += name + ",Home / Hall," + value + "," + date + "\n";
    if (f == Fault::kValue)
      m.problems.push_back(file + ":" + std::to_string(line) +
                           ": HB.purchase_price: not within 0.00 to 99999.99");
    if (f == Fault::kDate)
      m.problems.push_back(file + ":" + std::to_string(line) +
                           ": HB.purchase_time: \"2021-02-31\" is not a real "
                           "date YYYY-MM-DD");
    if (f == Fault::kBlank)
      m.problems.push_back(file + ":" + std::to_string(line) +
                           ": HB.name: blank");
    m.bad += f != Fault::kNone;
    line += i % 97 == 0 ? 2 : 1;
  }
  return m;
}

Made Json(const std::string& file) {
  Made m;
  m.text = "{\n  \"format\": \"hinv\",\n  \"version\": 1,\n  \"items\": [\n";
  for (int i = 0; i < kRows; ++i) {
    const Fault f = FaultOf(i);
    const int line = 5 + i;
    m.text += std::string(i ? ",\n" : "") + "{\"description\":\"" +
              (f == Fault::kBlank ? "" : "Item " + std::to_string(i)) +
              "\",\"location_name\":\"Hall\",\"owner_name\":\"Ann\","
              "\"cover_type_name\":\"Contents\",\"value\":\"" +
              (f == Fault::kValue ? "100000.00" : "12.50") +
              "\",\"acquired\":\"" +
              (f == Fault::kDate ? "2021-02-31" : "2020-01-02") + "\"}";
    const std::string at = file + ":" + std::to_string(line) + ": ";
    if (f == Fault::kValue)
      m.problems.push_back(at + "value: not within 0.00 to 99999.99");
    if (f == Fault::kDate)
      m.problems.push_back(at + "acquired: not a real date YYYY-MM-DD");
    if (f == Fault::kBlank) m.problems.push_back(at + "description: blank");
    m.bad += f != Fault::kNone;
  }
  m.text += "\n  ]\n}\n";
  return m;
}

class ImportPartsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override {
    rt::CloseAllFiles();
    rt::DataFile::SetDirectory(".");
  }
  bool Json() const { return std::string(GetParam()) == "json"; }
  std::string File() const {
    return dir_.File(std::string("in.") + GetParam());
  }
  std::string Folder() const { return dir_.File("house"); }

  testing::TempDir dir_;
};

TEST_P(ImportPartsTest, RowsAreReportedInFileOrderAndAllOrNothingIsAdded) {
  const Made m = Json() ? exchange::Json(File()) : Csv(File());
  ASSERT_GT(m.bad, 4);
  ASSERT_TRUE(rt::WriteFileAtomically(File(), m.text).ok());

  ImportResult r;
  EXPECT_FALSE(ImportFile(File(), Folder(), {}, &r).ok());
  EXPECT_EQ(r.problems, m.problems);
  EXPECT_EQ(r.refused, m.bad);
  EXPECT_EQ(r.added, 0);
  EXPECT_FALSE(rt::PathExists(Folder() + "/ITEM.DAT"));

  ImportOptions skip;
  skip.skip_bad = true;
  ASSERT_TRUE(ImportFile(File(), Folder(), skip, &r).ok());
  EXPECT_EQ(r.problems, m.problems);
  EXPECT_EQ(r.added, kRows - m.bad);
  EXPECT_EQ(r.created, 3);  // Hall, and the default owner and cover, or Ann
                            // and Contents
  rt::DataFile::SetDirectory(Folder());
  ASSERT_TRUE(data::ITEM.Open().ok());
  EXPECT_EQ(data::ITEM.Records(), uint32_t(kRows - m.bad));
  // The first row, whose quoted description holds a line break in the CSV.
  ASSERT_TRUE(data::ITEM.SetPhysical().ok());
  ASSERT_TRUE(data::ITEM.Next().ok());
  EXPECT_EQ(rt::TrimRight(data::ITE.ITEM.get()),
            Json() ? "Item 0" : "Item 0,\nsecond \"line\"");
  ASSERT_TRUE(data::ITEM.Close().ok());
  rt::DataFile::SetDirectory(".");

  // Again: every good row is there already.
  ASSERT_TRUE(ImportFile(File(), Folder(), skip, &r).ok());
  EXPECT_EQ(r.added, 0);
  EXPECT_EQ(r.skipped, kRows - m.bad);
  EXPECT_EQ(r.created, 0);
}

// A record that is not JSON, in a later batch than the first: its line is
// the one reported, alone, and nothing is imported.
TEST_P(ImportPartsTest, AFaultOfTheFileItselfIsFoundWhereItStands) {
  Made m = Json() ? exchange::Json(File()) : Csv(File());
  std::string broken;
  if (Json()) {
    const std::string row = "{\"description\":\"Item 20000\"";
    const size_t at = m.text.find(row);
    ASSERT_NE(at, std::string::npos);
    m.text.replace(at, row.size(), "{\"description\" \"Item 20000\"");
    broken = File() + ":" + std::to_string(5 + 20000) + ": JSON: ";
  } else {
    const std::string row = "\nItem 20000,";
    const size_t at = m.text.find(row);
    ASSERT_NE(at, std::string::npos);
    m.text.replace(at, row.size(), "\nItem \"20000\",");
    const int line =
        1 + int(std::count(m.text.begin(), m.text.begin() + long(at), '\n')) +
        1;
    broken = File() + ":" + std::to_string(line) +
             ": field 1: a quote inside an unquoted field";
  }
  ASSERT_TRUE(rt::WriteFileAtomically(File(), m.text).ok());
  ImportOptions skip;
  skip.skip_bad = true;
  ImportResult r;
  EXPECT_FALSE(ImportFile(File(), Folder(), skip, &r).ok());
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].substr(0, broken.size()), broken) << r.problems[0];
  EXPECT_FALSE(rt::PathExists(Folder() + "/ITEM.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportPartsTest,
                         ::testing::Values("csv", "json"));

}  // namespace
}  // namespace hinv::exchange
