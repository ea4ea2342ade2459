// Layout versions of a data file: a file of an older version with the same
// fields is upgraded at its first open, every record through its FileDef's
// upgrade, keeping its record number and slot order; the upgrade happens
// once and a failing one leaves the old file as it was; a newer version,
// or an older one without an upgrade, is refused and left alone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/base/little_endian.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/file_def.h"
#include "runtime/storage/record.h"
#include "tests/support/fault_env.h"

namespace hinv::rt {
namespace {

using testing::FaultEnv;

const char kDat[] = "/mem/TEST.DAT";

// Version 2 keeps ten times what version 1 kept in TST:N.
int upgrades_to_fail = -1;  // the upgrade fails on this record (from 0)
int upgraded = 0;
class TimesTen : public LayoutUpgrade {
 public:
  Status Begin(uint16_t from) override {
    ++begun;
    return from == 1 ? Status::OK() : Status(kInvalidFile, "unknown version");
  }
  Status Record(uint8_t* record) override {
    if (upgraded++ == upgrades_to_fail)
      return Status(kRecordNotFound, "no such item");
    Put32(record, Get32(record) * 10);
    return Status::OK();
  }
  void End() override { ++ended; }
  int begun = 0, ended = 0;
};
TimesTen times_ten;

FileDef TestDef(uint16_t version, bool upgrades) {
  FileDef def{"TEST",
              "TEST.DAT",
              "TST",
              0xA0,
              12,
              {{"TST:N", FieldType::kLong, 0, 4},
               {"TST:NAME", FieldType::kString, 4, 8}},
              {{"TST:N_KEY", 0x20, {1}}}};
  def.version = version;
  if (upgrades) def.upgrade = &times_ten;
  return def;
}
const FileDef kVersion1 = TestDef(1, false);
const FileDef kVersion2 = TestDef(2, true);
const FileDef kVersion2Only = TestDef(2, false);

struct TestRecord : RecordBuffer {
  explicit TestRecord(const FileDef& def) : RecordBuffer(def) {}
  LongField N{this, Field("TST:N")};
  StringField NAME{this, Field("TST:NAME")};
};

class LayoutVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFile::SetEnv(&env_);
    DataFile::SetDirectory("/mem");
    upgrades_to_fail = -1;
    upgraded = 0;
    times_ten.begun = times_ten.ended = 0;
    // Version 1: four records, the second deleted.
    TestRecord rec(kVersion1);
    DataFile f(kVersion1, &rec);
    ASSERT_TRUE(f.Create().ok());
    for (int n = 1; n <= 4; ++n) {
      rec.Clear();
      rec.N = n;
      rec.NAME = "rec " + std::to_string(n);
      ASSERT_TRUE(f.Add().ok());
    }
    ASSERT_TRUE(f.GetNumber(2).ok());
    ASSERT_TRUE(f.Delete().ok());
    ASSERT_TRUE(f.Close().ok());
    ASSERT_TRUE(env_.Contents(kDat, &version1_));
  }
  void TearDown() override {
    CloseAllFiles();
    DataFile::SetEnv(nullptr);
    DataFile::SetDirectory(".");
  }

  // Record number -> (N, name), in slot order.
  static std::map<uint32_t, std::string> Records(DataFile& f, TestRecord& r) {
    std::map<uint32_t, std::string> out;
    f.SetPhysical();
    while (f.Next().ok()) {
      out[f.Number()] =
          std::to_string(r.N.get()) + " " + TrimRight(r.NAME.get());
    }
    return out;
  }
  std::string Bytes() {
    std::string b;
    env_.Contents(kDat, &b);
    return b;
  }

  FaultEnv env_;
  std::string version1_;
};

TEST_F(LayoutVersionTest, AnOlderVersionIsUpgradedOnceAtItsFirstOpen) {
  const std::map<uint32_t, std::string> upgraded_records = {
      {1, "10 rec 1"}, {3, "30 rec 3"}, {4, "40 rec 4"}};
  TestRecord rec(kVersion2);
  DataFile f(kVersion2, &rec);
  ASSERT_TRUE(f.Open().ok());
  EXPECT_EQ(f.VersionUpgradedFrom(), 1);
  EXPECT_EQ(Records(f, rec), upgraded_records);
  // The keys are built from the upgraded records.
  rec.Clear();
  rec.N = 30;
  ASSERT_TRUE(f.Get(1).ok());
  EXPECT_EQ(f.Number(), 3u);
  // A new record still gets a number never used.
  rec.Clear();
  rec.N = 50;
  ASSERT_TRUE(f.Add().ok());
  EXPECT_EQ(f.Number(), 5u);
  ASSERT_TRUE(f.GetNumber(5).ok());
  ASSERT_TRUE(f.Delete().ok());
  ASSERT_TRUE(f.Close().ok());
  EXPECT_FALSE(env_.Exists("/mem/TEST.TMP"));

  // Once: the next open finds the current version.
  ASSERT_TRUE(f.Open().ok());
  EXPECT_EQ(f.VersionUpgradedFrom(), 0);
  EXPECT_EQ(Records(f, rec), upgraded_records);
  ASSERT_TRUE(f.Close().ok());
}

TEST_F(LayoutVersionTest, NewerOrUnknownVersionsAreRefusedAndLeftAlone) {
  {
    TestRecord rec(kVersion2);
    DataFile f(kVersion2, &rec);
    ASSERT_TRUE(f.Open().ok());
    ASSERT_TRUE(f.Close().ok());
  }
  const std::string version2 = Bytes();
  struct Case {
    const FileDef* def;
    const std::string* file;
    const char* says;
  } cases[] = {
      {&kVersion1, &version2,
       "TEST.DAT is of version 2, newer than this program reads (1)"},
      {&kVersion2Only, &version1_, "record layout differs from TEST"},
  };
  for (const Case& c : cases) {
    env_.SetContents(kDat, *c.file);
    TestRecord rec(*c.def);
    DataFile f(*c.def, &rec);
    Status s = f.Open();
    EXPECT_EQ(s.code(), kInvalidFile) << c.says;
    EXPECT_NE(s.text().find(c.says), std::string::npos) << s.text();
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(Bytes(), *c.file) << c.says;
  }
}

TEST_F(LayoutVersionTest, AFailedUpgradeLeavesTheOldFileAsItWas) {
  upgrades_to_fail = 1;
  TestRecord rec(kVersion2);
  DataFile f(kVersion2, &rec);
  Status s = f.Open();
  EXPECT_EQ(s.code(), kRecordNotFound);
  EXPECT_NE(
      s.text().find("TEST.DAT of version 1 is not upgraded: no such item"),
      std::string::npos)
      << s.text();
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(Bytes(), version1_);
  EXPECT_FALSE(env_.Exists("/mem/TEST.TMP"));

  upgrades_to_fail = -1;
  upgraded = 0;
  ASSERT_TRUE(f.Open().ok());
  EXPECT_EQ(f.VersionUpgradedFrom(), 1);
  EXPECT_EQ(upgraded, 3);
  EXPECT_EQ(times_ten.begun, 2);
  EXPECT_EQ(times_ten.ended, 2) << "ended after the failure too";
  ASSERT_TRUE(f.Close().ok());
}

}  // namespace
}  // namespace hinv::rt
