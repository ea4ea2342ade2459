/*
 * Runs the demo generator as a command line and then reads back the data files it wrote. Each test
 * first passes an argument list to RunDemo and checks the exit status: 0 for a folder filled, 1
 * for a folder refused, 2 for bad arguments. Tests that look at the data then point the shared
 * file objects at that folder, open them and read through the global record buffers. Since the
 * directory and the files are global, the fixture closes and resets them after every test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tools.h"
#include "data/files.h"
#include "runtime/base/values.h"
#include "tests/support/temp_dir.h"

namespace hinv::app {
namespace {

using data::COV;
using data::INS;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;

int Demo(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which is taken by value so that they stay writable
  // and alive until RunDemo returns.
  for (auto& a : args) argv.push_back(a.data());
  return RunDemo(static_cast<int>(argv.size()), argv.data());
}

class DemoTest : public ::testing::Test {
 protected:
  void OpenAll() {
    rt::DataFile::SetDirectory(dir_.path());
    for (rt::DataFile* f : data::AllFiles()) {
      ASSERT_TRUE(f->Open().ok()) << f->path() << " " << rt::ErrorText();
    }
  }
  // Runs before dir_ is destroyed, so the files are closed while their folder still exists; the
  // directory goes back to the current folder for the next test.
  void TearDown() override {
    for (rt::DataFile* f : data::AllFiles()) f->Close();
    rt::DataFile::SetDirectory(".");
  }
  testing::TempDir dir_;
};

TEST_F(DemoTest, MakesAHouseholdWhoseReferencesAllExist) {
  const std::string folder = dir_.path() + "/house";
  ASSERT_EQ(Demo({"demo", "300", folder}), 0);
  rt::DataFile::SetDirectory(folder);
  for (rt::DataFile* f : data::AllFiles()) {
    ASSERT_TRUE(f->Open().ok()) << f->path() << " " << rt::ErrorText();
  }
  EXPECT_EQ(data::ITEM.Records(), 300u);
  EXPECT_EQ(data::LOCATION.Records(), 20u);
  EXPECT_EQ(data::OWNERS.Records(), 6u);
  EXPECT_EQ(data::COVER.Records(), 10u);
  EXPECT_EQ(data::POLICIES.Records(), 10u);
  EXPECT_EQ(data::INSURERS.Records(), 5u);

  const int32_t today = rt::Today();
  int with_serial = 0;
  int disposed = 0;
  int items = 0;
  ASSERT_TRUE(data::ITEM.SetPhysical().ok());
  // Next fills ITE with the following record and fails after the last one, which ends the walk.
  while (data::ITEM.Next().ok()) {
    ++items;
    const uint8_t room = ITE.ROOM_NO, owner = ITE.OWNER, cover = ITE.COVER;
    const int64_t value = ITE.VALUE;
    const int32_t acquired = ITE.DATE_ACQUIRD;
    const int32_t gone = ITE.DATE_DESPOSD;
    EXPECT_NE(rt::Trim(ITE.ITEM.get()), "");
    EXPECT_GT(value, 0);
    EXPECT_LE(value, 9999999);
    // Twenty years counted as 366 days each, 7320 days, is a little more than twenty real years
    // (at most 7305), so leap days cannot fail the check.
    EXPECT_GT(acquired, today - 20 * 366);
    EXPECT_LE(acquired, today);
    // A disposal date of 0 means the item is still there; any other must lie between acquisition
    // and today.
    if (gone != 0) {
      ++disposed;
      EXPECT_GE(gone, acquired);
      EXPECT_LE(gone, today);
    }
    if (rt::Trim(ITE.SER_NO.get()) != "") ++with_serial;
    // A keyed Get searches for the value in the record buffer, so the key field is set first.
    LOC.ROOM_NO = room;
    EXPECT_TRUE(data::LOCATION.Get(data::LocationRecord::ROOM_NO_KEY).ok());
    OWN.OWNER_ID = owner;
    EXPECT_TRUE(data::OWNERS.Get(data::OwnersRecord::OWNER_ID_KEY).ok());
    COV.TYPE = cover;
    EXPECT_TRUE(data::COVER.Get(data::CoverRecord::INS_TYPE_KEY).ok());
  }
  EXPECT_EQ(items, 300);
  // A loose band, 30% to 70% of the 300 items, leaves room for variation in the generated data.
  EXPECT_GT(with_serial, 90);
  EXPECT_LT(with_serial, 210);
  EXPECT_GT(disposed, 0);
  EXPECT_LT(disposed, 30);

  // Every cover type has its policy, with an insurer that exists.
  for (int cover = 1; cover <= 10; ++cover) {
    POL.COVER_TYPE = static_cast<uint8_t>(cover);
    ASSERT_TRUE(data::POLICIES.Get(data::PoliciesRecord::COVER_TYPE_K).ok());
    EXPECT_GT(static_cast<int64_t>(POL.XTENT_VALUE), 0);
    EXPECT_LT(static_cast<int32_t>(POL.START_DATE),
              static_cast<int32_t>(POL.END_DATE));
    // POL holds the policy just read by cover type, and its insurer number becomes the search key.
    INS.INSURER_ID = POL.INSURER_ID;
    EXPECT_TRUE(data::INSURERS.Get(data::InsurersRecord::INSURER_ID_K).ok());
  }
}

// The items go in as a bulk load: afterwards the file opens clean and every
// key reaches every item.
TEST_F(DemoTest, BulkLoadedItemsAreReachedThroughEveryKey) {
  ASSERT_EQ(Demo({"demo", "400", dir_.path()}), 0);
  OpenAll();
  ASSERT_EQ(data::ITEM.Records(), 400u);
  for (int key = data::ItemRecord::ITEM_KEY;
       key <= data::ItemRecord::COVER_KEY; ++key) {
    EXPECT_EQ(data::ITEM.Records(key), 400u) << "key " << key;
    // Each key is walked from its start as well as counted, so an entry that is counted but not
    // reachable shows up in n.
    ASSERT_TRUE(data::ITEM.SetStart(key).ok());
    int n = 0;
    std::string last;
    while (data::ITEM.Next().ok()) {
      ++n;
      if (key == data::ItemRecord::ITEM_KEY) {
        std::string item = ITE.ITEM.get();  // key order folds ASCII letters
        for (char& c : item) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        // Equal names may follow each other, hence not strictly less. Unfolded, "apple" before
        // "Bed" would fail, as 'a' is 97 and 'B' is 66.
        EXPECT_LE(last, item);
        last = item;
      }
    }
    EXPECT_EQ(n, 400) << "key " << key;
  }
}

TEST_F(DemoTest, RefusesAFolderThatHoldsRecords) {
  ASSERT_EQ(Demo({"demo", "5", dir_.path()}), 0);
  EXPECT_EQ(Demo({"demo", "5", dir_.path()}), 1);
  OpenAll();
  // The refused second run added nothing: still 5 items, not 10, and 20 rooms, not 40.
  EXPECT_EQ(data::ITEM.Records(), 5u);
  EXPECT_EQ(data::LOCATION.Records(), 20u);
}

TEST_F(DemoTest, RefusesBadArguments) {
  EXPECT_EQ(Demo({"demo"}), 2);
  EXPECT_EQ(Demo({"demo", "many", dir_.path()}), 2);
  EXPECT_EQ(Demo({"demo", "-3", dir_.path()}), 2);
  EXPECT_EQ(Demo({"demo", "5", dir_.path(), "extra"}), 2);
}

}  // namespace
}  // namespace hinv::app
