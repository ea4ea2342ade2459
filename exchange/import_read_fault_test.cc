// An import into a folder whose items cannot all be read.
#include <gtest/gtest.h>

#include <string>

#include "data/evidence.h"
#include "data/files.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "runtime/base/folders.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"
#include "tests/support/failing_read_env.h"
#include "tests/support/household_records.h"
#include "tests/support/temp_dir.h"

namespace hinv::exchange {
namespace {

constexpr int kItems = 20000;  // more than one read window of ITEM.DAT

// The items already in the folder are read to skip rows equal to them: a
// read that fails there fails the import, which leaves the folder as it
// was, instead of taking a short list for all of them and adding again the
// items it missed.
TEST(ImportReadFaultTest, AnItemThatCannotBeReadFailsTheImport) {
  testing::TempDir dir;
  const std::string folder = dir.File("house");
  ASSERT_TRUE(rt::MakeFolders(folder).ok());
  rt::DataFile::SetDirectory(folder);
  for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Create().ok());
  testing::AddLocation("Hall", 1);
  testing::AddOwner("Ann", 1);
  testing::AddCover("Contents", 1);
  ASSERT_TRUE(data::ITEM.BeginBulkLoad().ok());
  for (int i = 0; i < kItems; ++i) {
    data::ITE.Clear();
    data::ITE.ITEM = "Item " + std::to_string(i);
    data::ITE.ROOM_NO = 1;
    data::ITE.OWNER = 1;
    data::ITE.COVER = 1;
    data::ITE.VALUE = 100 + i;
    data::ITE.DATE_ACQUIRD = rt::DayNumber(1, 2, 2020);
    ASSERT_TRUE(data::ITEM.Add().ok());
  }
  ASSERT_TRUE(data::ITEM.EndBulkLoad().ok());
  rt::CloseAllFiles();
  rt::DataFile::SetDirectory(".");
  std::string summary;
  const std::string json = dir.File("house.json");
  ASSERT_TRUE(ExportFolder(folder, json, &summary).ok()) << summary;

  testing::FailingReadEnv env;
  rt::DataFile::SetEnv(&env);
  struct Restore {
    ~Restore() {
      rt::CloseAllFiles();
      rt::DataFile::SetEnv(nullptr);
      rt::DataFile::SetDirectory(".");
    }
  } restore;
  // The reads an open of ITEM.DAT makes: the read after them is the first
  // of the walk over the items.
  rt::DataFile::SetDirectory(folder);
  env.CountReads("ITEM.DAT");
  ASSERT_TRUE(data::ITEM.Open().ok());
  const int opening = env.counted();
  ASSERT_TRUE(data::ITEM.Close().ok());
  rt::DataFile::SetDirectory(".");

  env.FailRead("ITEM.DAT", opening + 1);
  ImportResult r;
  const rt::Status s = ImportFile(json, folder, {}, &r);
  EXPECT_EQ(s.code(), rt::kSystemError) << s.text() << " added " << r.added;
  EXPECT_EQ(r.added, 0);
  rt::DataFile::SetDirectory(folder);
  ASSERT_TRUE(data::ITEM.Open().ok());
  EXPECT_EQ(data::ITEM.Records(), uint32_t(kItems));
  ASSERT_TRUE(data::ITEM.Close().ok());
  rt::DataFile::SetDirectory(".");

  // Read whole, every row is found there already.
  r = ImportResult();
  const rt::Status whole = ImportFile(json, folder, {}, &r);
  ASSERT_TRUE(whole.ok()) << whole.text()
                          << (r.problems.empty() ? "" : r.problems[0]);
  EXPECT_EQ(r.added, 0);
  EXPECT_EQ(r.skipped, kItems);
}

}  // namespace
}  // namespace hinv::exchange
