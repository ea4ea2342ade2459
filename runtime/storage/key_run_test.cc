// Runs of a key read in slot order (DataFile::VisitKeyRun) against the walk
// in key order they stand for, on sound and damaged files; keyed reads
// outside the mapping (read_policy.h); the mapping's pages given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/read_policy.h"
#include "tests/support/failing_read_env.h"
#include "tests/support/temp_dir.h"

namespace hinv::rt {
namespace {

using data::ItemRecord;

// Over 1 MiB of slots, so that a run gives pages back on its way.
constexpr int kItems = 16000;
constexpr uint32_t kSlot = 70 + kSlotOverhead;

// What a walk found: each record once, with the sum of their values.
struct Found {
  std::multiset<uint32_t> pointers;
  int64_t pence = 0;
  bool operator==(const Found& o) const {
    return pointers == o.pointers && pence == o.pence;
  }
};

int handler_calls = 0;
void RebuildKeys(DataFile& file, const Status&) {
  ++handler_calls;
  (void)file.BuildKeys();
}

class KeyRunTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetKeyedReadsMapped(GetParam());
    DataFile::SetEnv(nullptr);
    DataFile::SetDirectory(dir_.path());
    DataFile::SetKeysDamagedHandler(nullptr);
    handler_calls = 0;
    ASSERT_TRUE(file_.Create().ok()) << ErrorText();
    ASSERT_TRUE(file_.BeginBulkLoad().ok());
    for (int i = 0; i < kItems; ++i) {
      rec_.Clear();
      rec_.ITEM = "Item " + std::to_string((i * 7919) % 100003);
      rec_.ROOM_NO = uint8_t(1 + (i * 31) % 20);
      rec_.OWNER = uint8_t(1 + i % 6);
      rec_.VALUE = int64_t(100 + i % 977);
      ASSERT_TRUE(file_.Add().ok()) << ErrorText();
    }
    ASSERT_TRUE(file_.EndBulkLoad().ok()) << ErrorText();
  }
  void TearDown() override {
    CloseAllFiles();
    DataFile::SetEnv(nullptr);
    DataFile::SetKeysDamagedHandler(nullptr);
    SetKeyedReadsMapped(true);
  }

  // The walk in key order from the room's lowest value while the room is
  // the same, as the browses counted their groups.
  Found KeyWalk(uint8_t room, Status* end) {
    Found f;
    rec_.FillLowest();
    rec_.ROOM_NO = room;
    *end = file_.SetAt(ItemRecord::RNO_KEY);
    while (end->ok() && (*end = file_.Next()).ok() && rec_.ROOM_NO == room) {
      f.pointers.insert(file_.Pointer());
      f.pence += rec_.VALUE;
    }
    if (end->code() == kRecordNotAvailable) *end = Status::OK();
    return f;
  }
  Found Run(uint8_t room, Status* end, int* begins = nullptr) {
    Found f;
    rec_.FillLowest();
    rec_.ROOM_NO = room;
    *end = file_.VisitKeyRun(
        ItemRecord::RNO_KEY, 1,
        [&] {
          f = Found();
          if (begins) ++*begins;
        },
        [&] {
          EXPECT_EQ(rec_.ROOM_NO, room);
          f.pointers.insert(file_.Pointer());
          f.pence += rec_.VALUE;
        });
    return f;
  }
  // Every live record of the room, by a pass in slot order.
  Found Physical(uint8_t room) {
    Found f;
    EXPECT_TRUE(file_.SetPhysical().ok());
    while (file_.Next().ok())
      if (rec_.ROOM_NO == room) {
        f.pointers.insert(file_.Pointer());
        f.pence += rec_.VALUE;
      }
    return f;
  }

  // Replaces slot's record behind the engine's back, as a whole slot
  // (its checksum right): the keys still name it by its old value.
  void RewriteSlot(uint32_t slot, void (*change)(uint8_t* record)) {
    const std::string path = dir_.File("ITEM.DAT");
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<uint8_t> bytes(kSlot), out(kSlot);
    io.seekg(kDataHeaderSize + (slot - 1) * kSlot);
    io.read(reinterpret_cast<char*>(bytes.data()), kSlot);
    change(bytes.data() + kSlotOverhead);
    MakeNumberedSlot(slot, bytes[0], SlotNumber(bytes.data()),
                     bytes.data() + kSlotOverhead, kSlot, out.data());
    io.seekp(kDataHeaderSize + (slot - 1) * kSlot);
    io.write(reinterpret_cast<const char*>(out.data()), kSlot);
  }
  void Corrupt(uint32_t slot) {
    std::fstream io(dir_.File("ITEM.DAT"),
                    std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(kDataHeaderSize + (slot - 1) * kSlot + kSlotOverhead + 3);
    io.put('#');
  }

  testing::TempDir dir_;
  ItemRecord rec_;
  DataFile file_{data::ItemDef(), &rec_};
};

// Sound files, a deleted record, a damaged slot and a changed record: each
// room's run finds what the key walk finds, and every record of the room.
TEST_P(KeyRunTest, FindsWhatTheWalkInKeyOrderFinds) {
  ASSERT_TRUE(file_.GetAt(40).ok());
  ASSERT_TRUE(file_.Delete().ok());
  ASSERT_TRUE(file_.GetAt(41).ok());
  rec_.ROOM_NO = 7;
  rec_.VALUE = 123456;
  ASSERT_TRUE(file_.Change().ok());
  // Damaged while open, so that its entry is still there to pass over:
  // slot 9000 is in room 1 + (8999 * 31) % 20 = 10.
  Corrupt(9000);
  for (uint8_t room : {1, 7, 10, 20, 21}) {
    Status walk_end, run_end;
    const Found walked = KeyWalk(room, &walk_end);
    const Found run = Run(room, &run_end);
    ASSERT_TRUE(walk_end.ok() && run_end.ok()) << int(room);
    EXPECT_EQ(run, walked) << "room " << int(room);
    EXPECT_EQ(run, Physical(room)) << "room " << int(room);
    EXPECT_EQ(run.pointers.count(9000), 0u);
    EXPECT_EQ(run.pointers.count(40), 0u);
  }
}

// A record that no longer holds the value its entry names: the run gives
// way to the walk in key order, which meets the damage, has the keys
// rebuilt by the handler and goes on; without a handler it is 47, as Next()
// returns it.
TEST_P(KeyRunTest, DamagedKeysAreMetAsTheKeyWalkMeetsThem) {
  ASSERT_TRUE(file_.Close().ok());
  // Slot 100 is in room 1 + (99 * 31) % 20 = 10; its record moves to 3.
  RewriteSlot(100, [](uint8_t* record) { record[0] = 3; });
  ASSERT_TRUE(file_.Open().ok()) << ErrorText();
  DataFile::SetKeysDamagedHandler(&RebuildKeys);
  int begins = 0;
  Status end;
  const Found run = Run(10, &end, &begins);
  EXPECT_TRUE(end.ok()) << end.text();
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(begins, 2);  // the run, then the walk in key order
  EXPECT_EQ(run, Physical(10));
  EXPECT_EQ(run.pointers.count(100), 0u);
  EXPECT_EQ(Run(3, &end), Physical(3));
  EXPECT_EQ(Physical(3).pointers.count(100), 1u);

  // The rebuilt keys name it in room 3; back in room 10 it is damage again.
  ASSERT_TRUE(file_.Close().ok());
  RewriteSlot(100, [](uint8_t* record) { record[0] = 10; });
  ASSERT_TRUE(file_.Open().ok()) << ErrorText();
  DataFile::SetKeysDamagedHandler(nullptr);
  Run(3, &end);
  EXPECT_EQ(end.code(), kKeysDamaged);
  EXPECT_EQ(file_.Next().code(), kRebuildKeys);
}

// A data file that cannot be read: the run returns the failure the walk in
// key order returns, never a total taken for the whole group.
TEST_P(KeyRunTest, AFailedReadIsReturnedAsTheKeyWalkReturnsIt) {
  ASSERT_TRUE(file_.Close().ok());
  testing::FailingReadEnv env;
  DataFile::SetEnv(&env);
  ASSERT_TRUE(file_.Open().ok()) << ErrorText();
  env.FailRead("ITEM.DAT", 1, 1 << 30);
  Status walk_end, run_end;
  KeyWalk(5, &walk_end);
  Run(5, &run_end);
  EXPECT_FALSE(walk_end.ok());
  EXPECT_EQ(run_end.code(), walk_end.code());
  EXPECT_EQ(run_end.sys_errno(), walk_end.sys_errno());
  env.FailRead("");
  EXPECT_EQ(Run(5, &run_end), Physical(5));
  EXPECT_TRUE(run_end.ok());
}

// Walks long enough to read through the mapping where keyed reads are not
// mapped, changes between them and short walks after them, on pages given
// back and mapped again: every walk sees every change.
TEST_P(KeyRunTest, LongAndShortWalksSeeEveryChange) {
  std::map<uint32_t, int64_t> values;
  ASSERT_TRUE(file_.SetPhysical().ok());
  while (file_.Next().ok()) values[file_.Pointer()] = rec_.VALUE;
  auto walk_all = [&](const char* when) {
    std::map<uint32_t, int64_t> seen;
    ASSERT_TRUE(file_.SetStart(ItemRecord::ITEM_KEY).ok());
    while (file_.Next().ok()) seen[file_.Pointer()] = rec_.VALUE;
    EXPECT_TRUE(seen == values) << when;
  };
  for (int round = 1; round <= 3; ++round) {
    walk_all("a long walk");
    for (uint32_t p = uint32_t(round); p <= kItems; p += 499) {
      ASSERT_TRUE(file_.GetAt(p).ok());
      rec_.VALUE = values[p] = int64_t(round) * 100000 + p;
      ASSERT_TRUE(file_.Change().ok()) << ErrorText();
      // A short walk from the record changed: its neighbours in key order.
      ASSERT_TRUE(file_.SetAt(ItemRecord::ITEM_KEY, p).ok());
      ASSERT_TRUE(file_.Next().ok());
      EXPECT_EQ(file_.Pointer(), p);
      EXPECT_EQ(int64_t(rec_.VALUE), values[p]);
    }
  }
  walk_all("after the last changes");
}

INSTANTIATE_TEST_SUITE_P(KeyedReads, KeyRunTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Mapped" : "NotMapped";
                         });

}  // namespace
}  // namespace hinv::rt
