// Format 2 of the data file: stable record numbers, the slot checksum over
// the state byte (every bit of a slot flipped in turn), the upgrade of a
// first-format file (also crashed at every one of its file calls), and
// damaged records never dropped: listed at open, kept in NAME.BAD by a
// reorganise.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/base/crc32c.h"
#include "runtime/base/little_endian.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_layout.h"
#include "tests/support/fault_env.h"

namespace hinv::rt {
namespace {

using data::OwnersRecord;
using testing::FaultEnv;

const char kDat[] = "/mem/OWNERS.DAT";
const char kBad[] = "/mem/OWNERS.BAD";
constexpr size_t kRecord = 21;  // OWNERS
constexpr size_t kSlot = kRecord + kSlotOverhead;

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class RecordNumberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<FaultEnv>();
    DataFile::SetEnv(env_.get());
    DataFile::SetDirectory("/mem");
  }
  void TearDown() override {
    CloseAllFiles();
    DataFile::SetEnv(nullptr);
    DataFile::SetDirectory(".");
  }

  Status Add(DataFile& f, int id) {
    rec_.Clear();
    rec_.OWNER_ID = uint8_t(id);
    rec_.OWNER = "Owner " + std::to_string(id);
    return f.Add();
  }
  Status OpenAsProgram(DataFile& f) {
    Status s = f.Open();
    return s.code() == kRebuildKeys ? f.BuildKeys() : s;
  }
  // Record number -> owner id, by a walk in key order.
  std::map<uint32_t, int> ByNumber(DataFile& f) {
    std::map<uint32_t, int> m;
    EXPECT_TRUE(f.SetStart(OwnersRecord::OWNER_ID_KEY).ok());
    while (f.Next().ok()) m[f.Number()] = rec_.OWNER_ID;
    return m;
  }
  std::string Bytes(const char* path) {
    std::string b;
    env_->Contents(path, &b);
    return b;
  }

  std::unique_ptr<FaultEnv> env_;
  OwnersRecord rec_;
};

TEST_F(RecordNumberTest, NumbersAreGivenOnceAndKeptByEveryWrite) {
  DataFile f(data::OwnersDef(), &rec_);
  ASSERT_TRUE(f.Create().ok());
  for (int id = 1; id <= 5; ++id) {
    ASSERT_TRUE(Add(f, id).ok());
    EXPECT_EQ(f.Number(), uint32_t(id));
  }
  // Change keeps the number; delete frees it for good.
  ASSERT_TRUE(f.GetNumber(2).ok());
  EXPECT_EQ(rec_.OWNER_ID, 2);
  rec_.OWNER = "Changed";
  ASSERT_TRUE(f.Change().ok());
  EXPECT_EQ(f.Number(), 2u);
  ASSERT_TRUE(f.GetNumber(5).ok());
  ASSERT_TRUE(f.Delete().ok());
  EXPECT_EQ(f.GetNumber(5).code(), kRecordNotFound);
  EXPECT_EQ(f.Number(), 0u);
  // The reorganise moves slots but keeps numbers, and 5 is never given
  // again, across a close and a reopen.
  ASSERT_TRUE(f.Reorganise().ok());
  EXPECT_EQ(ByNumber(f),
            (std::map<uint32_t, int>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  ASSERT_TRUE(f.Close().ok());
  ASSERT_TRUE(OpenAsProgram(f).ok());
  ASSERT_TRUE(Add(f, 6).ok());
  EXPECT_EQ(f.Number(), 6u);
  ASSERT_TRUE(f.GetNumber(2).ok());
  EXPECT_EQ(Trim(rec_.OWNER), "Changed");
  for (uint32_t none : {0u, 5u, 7u, 1000u})
    EXPECT_EQ(f.GetNumber(none).code(), kRecordNotFound) << none;
  // AddNumbered: only above every number used.
  rec_.Clear();
  rec_.OWNER_ID = 9;
  rec_.OWNER = "Imported";
  for (uint32_t used : {1u, 5u, 6u})
    EXPECT_EQ(f.AddNumbered(used).code(), kRecordNotAvailable) << used;
  ASSERT_TRUE(f.AddNumbered(40).ok());
  EXPECT_EQ(f.Number(), 40u);
  ASSERT_TRUE(Add(f, 10).ok());
  EXPECT_EQ(f.Number(), 41u);
  ASSERT_TRUE(f.GetNumber(40).ok());
  EXPECT_EQ(rec_.OWNER_ID, 9);
  ASSERT_TRUE(f.Close().ok());
  // Deleting the last records and reorganising: the floor in the header
  // keeps their numbers used.
  ASSERT_TRUE(OpenAsProgram(f).ok());
  for (uint32_t n : {40u, 41u}) {
    ASSERT_TRUE(f.GetNumber(n).ok());
    ASSERT_TRUE(f.Delete().ok());
  }
  ASSERT_TRUE(f.Close().ok());
  ASSERT_TRUE(f.Reorganise().ok());
  ASSERT_TRUE(OpenAsProgram(f).ok());
  ASSERT_TRUE(Add(f, 11).ok());
  EXPECT_EQ(f.Number(), 42u);
}

// The number a walk's read brings in with the record is the slot's number
// only until the slot changes: a reorganise puts another record in that
// slot, and a record got there afterwards answers with its own number.
TEST_F(RecordNumberTest, TheNumberFollowsTheSlotThroughAReorganise) {
  DataFile f(data::OwnersDef(), &rec_);
  ASSERT_TRUE(f.Create().ok());
  for (int id = 1; id <= 4; ++id) ASSERT_TRUE(Add(f, id).ok());
  ASSERT_TRUE(f.GetNumber(1).ok());
  ASSERT_TRUE(f.Delete().ok());
  ASSERT_TRUE(f.Close().ok());
  ASSERT_TRUE(OpenAsProgram(f).ok());
  ASSERT_TRUE(f.SetStart(OwnersRecord::OWNER_ID_KEY).ok());
  ASSERT_TRUE(f.Next().ok());
  ASSERT_TRUE(f.Next().ok());
  ASSERT_EQ(rec_.OWNER_ID, 3);
  EXPECT_EQ(f.Number(), 3u);
  const uint32_t slot = f.Pointer();
  ASSERT_TRUE(f.Reorganise().ok());
  ASSERT_TRUE(f.GetAt(slot).ok());
  EXPECT_NE(rec_.OWNER_ID, 3);  // the slots moved down
  EXPECT_EQ(f.Number(), uint32_t(rec_.OWNER_ID));
}

// Every bit of a slot flipped in turn, for the first slot, one in the
// middle and the last one before the free slots of zeros: the record is
// never read as another record, a deleted one, a free slot or none; it is
// listed as damaged, the others read back, and a reorganise keeps its bytes
// in OWNERS.BAD.
TEST_F(RecordNumberTest, BulkLoadAddsTheNumbersGivenAndGoesOnAboveThem) {
  data::ItemRecord item;
  DataFile f(data::ItemDef(), &item);
  ASSERT_TRUE(f.Create().ok());
  ASSERT_TRUE(f.BeginBulkLoad().ok());
  auto add = [&](uint32_t number) {
    item.Clear();
    item.ITEM = "Item " + std::to_string(number);
    return number == 0 ? f.Add() : f.AddNumbered(number);
  };
  for (uint32_t n : {3u, 4u, 9u, 200u}) ASSERT_TRUE(add(n).ok()) << n;
  for (uint32_t used : {1u, 150u, 200u})
    EXPECT_EQ(add(used).code(), kRecordNotAvailable) << used;
  ASSERT_TRUE(add(0).ok());  // the next number: 201
  ASSERT_TRUE(f.EndBulkLoad().ok());
  EXPECT_EQ(f.Records(), 5u);
  for (uint32_t n : {3u, 4u, 9u, 200u, 201u}) {
    ASSERT_TRUE(f.GetNumber(n).ok()) << n;
    EXPECT_EQ(Trim(item.ITEM),
              n == 201 ? "Item 0" : "Item " + std::to_string(n));
  }
  for (uint32_t none : {1u, 5u, 150u, 202u})
    EXPECT_EQ(f.GetNumber(none).code(), kRecordNotFound) << none;
  ASSERT_TRUE(f.Close().ok());
  ASSERT_TRUE(OpenAsProgram(f).ok());
  ASSERT_TRUE(add(0).ok());
  EXPECT_EQ(f.Number(), 202u);
}

TEST_F(RecordNumberTest, EveryFlippedBitOfASlotIsFoundAndKept) {
  {
    DataFile f(data::OwnersDef(), &rec_);
    ASSERT_TRUE(f.Create().ok());
    for (int id = 1; id <= 3; ++id) ASSERT_TRUE(Add(f, id).ok());
    ASSERT_TRUE(f.Close().ok());
  }
  const std::string good = Bytes(kDat);
  const std::string keys = Bytes("/mem/OWNERS.KEY");
  ASSERT_GT(good.size(), kDataHeaderSize + 3 * kSlot);
  ASSERT_EQ(good.find_first_not_of('\0', kDataHeaderSize + 3 * kSlot),
            std::string::npos);
  for (uint32_t damaged : {1u, 2u, 3u}) {
    std::map<uint32_t, int> others;
    for (int id = 1; id <= 3; ++id)
      if (uint32_t(id) != damaged) others[id] = id;
    const size_t at = kDataHeaderSize + (damaged - 1) * kSlot;
    for (size_t i = 0; i < kSlot; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string bytes = good;
        bytes[at + i] = char(uint8_t(bytes[at + i]) ^ (1u << bit));
        env_->SetContents(kDat, bytes);
        env_->SetContents("/mem/OWNERS.KEY", keys);
        env_->Remove(kBad);
        std::string where = "slot " + std::to_string(damaged) + " byte " +
                            std::to_string(i) + " bit " + std::to_string(bit);
        DataFile f(data::OwnersDef(), &rec_);
        ASSERT_TRUE(OpenAsProgram(f).ok()) << where;
        EXPECT_EQ(f.DamagedSlots(), std::vector<uint32_t>{damaged}) << where;
        EXPECT_EQ(f.GetAt(damaged).code(), kRecordNotFound) << where;
        EXPECT_EQ(ByNumber(f), others) << where;
        if (i % 7 == 0 && bit == 0) {
          ASSERT_TRUE(f.Reorganise().ok()) << where;
          EXPECT_EQ(f.KeptInBad(), 1u);
          EXPECT_EQ(Bytes(kBad), bytes.substr(at, kSlot)) << where;
          EXPECT_TRUE(f.DamagedSlots().empty());
          EXPECT_EQ(ByNumber(f), others) << where;
        }
        f.Close();
      }
    }
  }
}

// The slots of a bulk load are settled once synced: one damaged later is
// reported even when the program ended without its clean close, never
// taken for an add a crash cut short and cleared.
TEST_F(RecordNumberTest, DamageInABulkLoadAfterACrashIsFound) {
  data::ItemRecord item;
  {
    DataFile f(data::ItemDef(), &item);
    ASSERT_TRUE(f.Create().ok());
    ASSERT_TRUE(f.BeginBulkLoad().ok());
    for (int i = 1; i <= 3; ++i) {
      item.Clear();
      item.ITEM = "Item " + std::to_string(i);
      ASSERT_TRUE(f.Add().ok());
    }
    ASSERT_TRUE(f.EndBulkLoad().ok());
    env_->CrashAt(env_->mutations() + 1);  // no clean close
  }
  env_->Crash(FaultEnv::CrashMode::kDropUnsynced, 1);
  const size_t slot = data::ItemDef().record_length + kSlotOverhead;
  std::string bytes = Bytes("/mem/ITEM.DAT");
  bytes[kDataHeaderSize + slot + kSlotOverhead + 3] ^= 0x01;
  env_->SetContents("/mem/ITEM.DAT", bytes);
  DataFile f(data::ItemDef(), &item);
  ASSERT_TRUE(OpenAsProgram(f).ok());
  EXPECT_EQ(f.DamagedSlots(), std::vector<uint32_t>{2});
  EXPECT_EQ(f.Records(), 2u);
}

// A slot of zeros (room made ahead at the end of the file) holds no record
// and is no damage.
TEST_F(RecordNumberTest, ZeroSlotsAreFreeNotDamaged) {
  {
    DataFile f(data::OwnersDef(), &rec_);
    ASSERT_TRUE(f.Create().ok());
    for (int id = 1; id <= 2; ++id) ASSERT_TRUE(Add(f, id).ok());
    ASSERT_TRUE(f.Close().ok());
  }
  env_->SetContents(kDat, Bytes(kDat) + std::string(4 * kSlot, '\0'));
  DataFile f(data::OwnersDef(), &rec_);
  ASSERT_TRUE(OpenAsProgram(f).ok());
  EXPECT_TRUE(f.DamagedSlots().empty());
  EXPECT_EQ(f.Records(), 2u);
  ASSERT_TRUE(Add(f, 3).ok());
  EXPECT_EQ(f.Number(), 3u);
}

// ------------------------------------------------------------ the upgrade

// A file of the first format, laid out by hand: header with the two 24-byte
// copies of its state, slots of state, CRC of slot number and record, and
// the record.
std::string FirstFormatFile(const std::vector<std::string>& slots,
                            uint64_t epoch) {
  std::string f(kDataHeaderSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(f.data());
  std::memcpy(p, "HINVDAT\x1A", 8);
  Put32(p + 8, 1);
  Put32(p + 12, kDataHeaderSize);
  Put32(p + 16, kRecord + 5);
  std::vector<uint8_t> desc = EncodeDescription(data::OwnersDef());
  Put32(p + 20, uint32_t(desc.size()));
  Put64(p + 24, 0x1234);
  std::memcpy(p + 128, desc.data(), desc.size());
  Put32(p + 128 + desc.size(), Crc32c(p, 128 + desc.size()));
  for (int c = 0; c < 2; ++c) {
    uint8_t* m = p + kMutableOffset[c];
    std::memcpy(m, "HMUT", 4);
    Put64(m + 4, c);
    Put64(m + 12, epoch);
    Put32(m + 20, Crc32c(m, 20));
  }
  for (const std::string& s : slots) f += s;
  return f;
}

std::string FirstFormatSlot(uint32_t no, char state, int id) {
  OwnersRecord r;
  r.Clear();
  r.OWNER_ID = uint8_t(id);
  r.OWNER = "Owner " + std::to_string(id);
  std::string s(1, state);
  uint8_t no_b[4];
  Put32(no_b, no);
  uint8_t crc[4];
  Put32(crc, Crc32c(r.data(), kRecord, Crc32c(no_b, 4)));
  s.append(reinterpret_cast<char*>(crc), 4);
  s.append(reinterpret_cast<const char*>(r.data()), kRecord);
  return s;
}

// Slots: 1 live, 2 deleted, 3 damaged (a record byte flipped), 4 zeros,
// 5 live, then a torn add (garbage short of a slot's worth is no slot; a
// whole slot of garbage after the last whole one is an add cut short).
std::string OldFile() {
  std::string damaged = FirstFormatSlot(3, 'L', 3);
  damaged[9] ^= 0x04;
  return FirstFormatFile(
      {FirstFormatSlot(1, 'L', 1), FirstFormatSlot(2, 'D', 2), damaged,
       std::string(kRecord + 5, '\0'), FirstFormatSlot(5, 'L', 5),
       std::string(kRecord + 5, 'x')},
      7);
}

TEST_F(RecordNumberTest, FirstFormatFileIsUpgradedOnceKeepingEverySlot) {
  env_->SetContents(kDat, OldFile());
  DataFile f(data::OwnersDef(), &rec_);
  EXPECT_EQ(f.Open().code(), kRebuildKeys);  // the keys name the old file
  EXPECT_EQ(f.UpgradedFrom(), 1u);
  ASSERT_TRUE(f.BuildKeys().ok());
  // Pointers and numbers are the slots; the damaged slot stays damaged.
  EXPECT_EQ(ByNumber(f), (std::map<uint32_t, int>{{1, 1}, {5, 5}}));
  EXPECT_EQ(f.DamagedSlots(), std::vector<uint32_t>{3});
  ASSERT_TRUE(f.GetAt(5).ok());
  EXPECT_EQ(f.Number(), 5u);
  EXPECT_EQ(f.GetNumber(2).code(), kRecordNotFound);
  ASSERT_TRUE(Add(f, 6).ok());
  EXPECT_GT(f.Number(), 5u);
  ASSERT_TRUE(f.Close().ok());
  EXPECT_FALSE(env_->Exists("/mem/OWNERS.TMP"));
  ASSERT_TRUE(f.Open().ok());
  EXPECT_EQ(f.UpgradedFrom(), 0u) << "said once";
  EXPECT_EQ(f.DamagedSlots(), std::vector<uint32_t>{3});
}

// On a medium that cannot be written the upgrade cannot be made: the file
// is refused, saying so, and left as it was.
TEST_F(RecordNumberTest, FirstFormatFileOnAReadOnlyMediumIsLeftAlone) {
  env_->SetContents(kDat, OldFile());
  env_->SetReadOnlyMedium(true);
  DataFile f(data::OwnersDef(), &rec_);
  const Status s = f.Open();
  EXPECT_EQ(s.text(),
            "READ ONLY: the file's older format cannot be upgraded here");
  EXPECT_EQ(s.sys_errno(), EROFS);
  EXPECT_FALSE(f.is_open());
  std::string bytes;
  ASSERT_TRUE(env_->Contents(kDat, &bytes));
  EXPECT_EQ(bytes, OldFile());
  EXPECT_FALSE(env_->Exists("/mem/OWNERS.TMP"));
}

TEST_F(RecordNumberTest, NewerFormatIsRefusedAndLeftAlone) {
  std::string bytes = OldFile();
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  Put32(p + 8, kDataFormat + 1);
  size_t n = Get32(p + 20);
  Put32(p + 128 + n, Crc32c(p, 128 + n));
  env_->SetContents(kDat, bytes);
  DataFile f(data::OwnersDef(), &rec_);
  Status s = f.Open();
  EXPECT_EQ(s.code(), kInvalidFile);
  EXPECT_EQ(s.text(), "Invalid Data File: made by a newer HINV (format 3)");
  EXPECT_EQ(Bytes(kDat), bytes);
}

// A crash at every file call of the upgrade: the folder then holds the old
// file or the new one, and opening it again gives the same records.
TEST_F(RecordNumberTest, UpgradeCutShortByACrashLeavesOneWholeFile) {
  for (uint64_t n = 1;; ++n) {
    FaultEnv env;
    DataFile::SetEnv(&env);
    env.SetContents(kDat, OldFile());
    env.CrashAt(env.mutations() + n);
    bool finished;
    {
      DataFile f(data::OwnersDef(), &rec_);
      Status s = OpenAsProgram(f);
      finished = !env.crashed_calls();
      (void)s;
      f.Close();
    }
    env.ClearFaults();
    env.Crash(FaultEnv::CrashMode::kDropUnsynced);
    DataFile f(data::OwnersDef(), &rec_);
    ASSERT_TRUE(OpenAsProgram(f).ok()) << "crash at call " << n;
    EXPECT_EQ(ByNumber(f), (std::map<uint32_t, int>{{1, 1}, {5, 5}}))
        << "crash at call " << n;
    EXPECT_EQ(f.DamagedSlots(), std::vector<uint32_t>{3});
    f.Close();
    DataFile::SetEnv(env_.get());
    if (finished) break;
    ASSERT_LT(n, 200u);
  }
}

}  // namespace
}  // namespace hinv::rt
