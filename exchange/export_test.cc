// Export against real files through an Env whose reads can be made to fail.
#include "exchange/export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/evidence.h"
#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "tests/support/failing_read_env.h"
#include "tests/support/household_records.h"
#include "tests/support/temp_dir.h"

namespace hinv::exchange {
namespace {

class ExportReadFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::DataFile::SetDirectory(dir_.path());
    for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Create().ok());
    testing::AddLocation("Hall", 1);
    testing::AddOwner("Ann", 1);
    testing::AddCover("Contents", 1);
    for (const char* name : {"Clock", "Lamp", "Sofa"}) {
      data::ITE.Clear();
      data::ITE.ITEM = name;
      data::ITE.ROOM_NO = 1;
      data::ITE.OWNER = 1;
      data::ITE.COVER = 1;
      ASSERT_TRUE(data::ITEM.Add().ok());
    }
    data::EVI.Clear();
    data::EVI.ITEM_REF = 1;
    data::EVI.KIND = 1;
    ASSERT_TRUE(data::EVIDENCE.Add().ok());
    rt::DataFile::SetEnv(&env_);
    for (rt::DataFile* f : data::EveryFile()) {
      ASSERT_TRUE(f->Close().ok());
      ASSERT_TRUE(f->Open().ok());
    }
  }
  void TearDown() override {
    rt::CloseAllFiles();
    rt::DataFile::SetEnv(nullptr);
    rt::DataFile::SetDirectory(".");
  }

  testing::TempDir dir_;
  testing::FailingReadEnv env_;
};

// A record that cannot be read fails the export, which then writes no
// file, instead of one silently short of the record: items, the reference
// records whose names the export carries, and the evidence of an item.
TEST_F(ExportReadFaultTest, ARecordThatCannotBeReadFailsTheExport) {
  // A record added empties the scan buffer the open filled, so that the
  // walk that follows reads the file.
  const auto add_item = [](int n) {
    data::ITE.Clear();
    data::ITE.ITEM = "Extra " + std::to_string(n);
    ASSERT_TRUE(data::ITEM.Add().ok());
  };
  const auto add_location = [](int n) {
    testing::AddLocation("Extra " + std::to_string(n), 10 + n);
  };
  const auto add_owner = [](int n) {
    testing::AddOwner("Extra " + std::to_string(n), 10 + n);
  };
  struct Case {
    rt::DataFile* file;
    const char* out;
    void (*write)(int n);  // null: read by key, nothing to empty
  } cases[] = {
      // First: a whole export leaves the evidence record in the read cache.
      {&data::EVIDENCE, "out.json", nullptr},
      {&data::ITEM, "out.json", add_item},
      {&data::ITEM, "out.csv", add_item},
      {&data::LOCATION, "out.json", add_location},
      {&data::OWNERS, "out.csv", add_owner},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file->def().file_name) + " " + c.out);
    if (c.write != nullptr) c.write(++n);
    env_.FailRead(std::string(c.file->def().file_name), 1, 1000);
    const std::string out = dir_.File(c.out);
    const rt::Status s = ExportHousehold(out);
    EXPECT_EQ(s.code(), rt::kSystemError) << s.text();
    EXPECT_FALSE(std::filesystem::exists(out));
    env_.FailRead("", 0);
    // Read whole, the same export is written.
    EXPECT_TRUE(ExportHousehold(out).ok());
    EXPECT_TRUE(std::filesystem::exists(out));
    std::filesystem::remove(out);
  }
}

}  // namespace
}  // namespace hinv::exchange
