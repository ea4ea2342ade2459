// Record numbers through an export and an import: a JSON import into an
// empty folder gives every record the number it had (so that what refers
// to an item by its number still finds it), an older export without them
// and an import into a folder that has records number afresh.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "data/evidence.h"
#include "data/files.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "runtime/base/folders.h"
#include "runtime/storage/atomic_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace hinv::exchange {
namespace {

using data::ITE;
using Json = nlohmann::json;
using testing::FileBytes;

class RecordNumbersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    rt::CloseAllFiles();
    rt::DataFile::SetDirectory(".");
  }
  std::string Path(const std::string& name) { return dir_.File(name); }

  // A folder of items "Item 1" to "Item n" with those numbers, less the
  // ones deleted (and a location, owner and cover type, the second of each
  // kept after a first one deleted).
  void MakeFolder(const std::string& folder, int n,
                  const std::vector<int>& deleted) {
    ASSERT_TRUE(rt::MakeFolders(Path(folder)).ok());
    rt::DataFile::SetDirectory(Path(folder));
    for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Create().ok());
    for (int k = 1; k <= 2; ++k) {
      data::LOC.Clear();
      data::LOC.ROOM_NO = uint8_t(k);
      data::LOC.ROOM = "Room " + std::to_string(k);
      ASSERT_TRUE(data::LOCATION.Add().ok());
    }
    ASSERT_TRUE(data::LOCATION.GetNumber(1).ok());
    ASSERT_TRUE(data::LOCATION.Delete().ok());
    data::OWN.Clear();
    data::OWN.OWNER_ID = 1;
    data::OWN.OWNER = "Owner";
    ASSERT_TRUE(data::OWNERS.Add().ok());
    data::COV.Clear();
    data::COV.TYPE = 1;
    data::COV.INS_DESC = "Cover";
    ASSERT_TRUE(data::COVER.Add().ok());
    for (int i = 1; i <= n; ++i) {
      ITE.Clear();
      ITE.ITEM = "Item " + std::to_string(i);
      ITE.ROOM_NO = 2;
      ITE.OWNER = 1;
      ITE.COVER = 1;
      ITE.DATE_ACQUIRD = 40000 + i;
      ASSERT_TRUE(data::ITEM.Add().ok());
      ASSERT_EQ(data::ITEM.Number(), uint32_t(i));
    }
    for (int i : deleted) {
      ASSERT_TRUE(data::ITEM.GetNumber(uint32_t(i)).ok());
      ASSERT_TRUE(data::ITEM.Delete().ok());
    }
    rt::CloseAllFiles();
  }

  // Record number -> description of the items, and the number the next
  // item added gets.
  std::map<uint32_t, std::string> Items(const std::string& folder,
                                        uint32_t* next) {
    rt::DataFile::SetDirectory(Path(folder));
    std::map<uint32_t, std::string> items;
    EXPECT_TRUE(data::ITEM.Open().ok());
    for (data::ITEM.SetPhysical(); data::ITEM.Next().ok();)
      items[data::ITEM.Number()] = std::string(ITE.ITEM.get());
    for (auto& [number, text] : items)
      text = text.substr(0, text.find_last_not_of(' ') + 1);
    ITE.Clear();
    ITE.ITEM = "Added later";
    EXPECT_TRUE(data::ITEM.Add().ok());
    *next = data::ITEM.Number();
    rt::CloseAllFiles();
    return items;
  }

  void Import(const std::string& file, const std::string& folder) {
    ImportResult r;
    rt::Status s = ImportFile(Path(file), Path(folder), {}, &r);
    ASSERT_TRUE(s.ok()) << s.text();
  }

  testing::TempDir dir_;
};

TEST_F(RecordNumbersTest, JsonIntoAnEmptyFolderKeepsEveryNumber) {
  MakeFolder("a", 6, {2, 5});
  std::string summary;
  ASSERT_TRUE(ExportFolder(Path("a"), Path("a.json"), &summary).ok());
  const Json doc = Json::parse(FileBytes(Path("a.json")));
  ASSERT_EQ(doc["items"].size(), 4u);
  EXPECT_EQ(doc["items"][1]["record"], 3);
  EXPECT_EQ(doc["locations"][0]["record"], 2);
  ASSERT_TRUE(ExportFolder(Path("a"), Path("a.csv"), &summary).ok());
  EXPECT_NE(FileBytes(Path("a.csv")).find("\r\n6,Room 2,Item 6,"),
            std::string::npos);

  Import("a.json", "b");
  uint32_t next_a = 0, next_b = 0;
  const std::map<uint32_t, std::string> want = {
      {1, "Item 1"}, {3, "Item 3"}, {4, "Item 4"}, {6, "Item 6"}};
  EXPECT_EQ(Items("a", &next_a), want);
  EXPECT_EQ(Items("b", &next_b), want);
  EXPECT_EQ(next_b, 7u);
  rt::DataFile::SetDirectory(Path("b"));
  ASSERT_TRUE(data::LOCATION.Open().ok());
  ASSERT_TRUE(data::LOCATION.GetNumber(2).ok());
  EXPECT_EQ(data::LOC.ROOM_NO, 2);
  rt::CloseAllFiles();
}

TEST_F(RecordNumbersTest, OlderExportsAndFoldersWithItemsNumberAfresh) {
  MakeFolder("a", 4, {1, 3});
  std::string summary;
  ASSERT_TRUE(ExportFolder(Path("a"), Path("a.json"), &summary).ok());
  // An export written before records had numbers.
  Json doc = Json::parse(FileBytes(Path("a.json")));
  for (const char* list :
       {"locations", "owners", "cover_types", "insurers", "policies", "items"})
    for (Json& r : doc[list]) r.erase("record");
  ASSERT_TRUE(rt::WriteFileAtomically(Path("old.json"), doc.dump(2)).ok());
  Import("old.json", "b");
  uint32_t next = 0;
  auto got = Items("b", &next);
  EXPECT_EQ(got,
            (std::map<uint32_t, std::string>{{1, "Item 2"}, {2, "Item 4"}}));
  EXPECT_EQ(next, 3u);

  // Into a folder with items of its own: the file's numbers would mix with
  // the folder's, so new ones are given.
  MakeFolder("c", 1, {});
  Import("a.json", "c");
  got = Items("c", &next);
  EXPECT_EQ(got, (std::map<uint32_t, std::string>{
                     {1, "Item 1"}, {2, "Item 2"}, {3, "Item 4"}}));
  EXPECT_EQ(next, 4u);
}

}  // namespace
}  // namespace hinv::exchange
