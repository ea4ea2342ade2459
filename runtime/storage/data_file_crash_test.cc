// The storage promises under injected crashes and I/O errors, on the
// in-memory FaultEnv.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_layout.h"
#include "tests/support/fault_env.h"

namespace hinv::rt {
namespace {

using data::OwnersRecord;
using testing::FaultEnv;
using CrashMode = FaultEnv::CrashMode;

const char kDir[] = "/mem";
const char kDat[] = "/mem/OWNERS.DAT";

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<FaultEnv>();
    DataFile::SetEnv(env_.get());
    DataFile::SetDirectory(kDir);
    DataFile::SetOwner("Harbour Mill Trading!");
  }
  void TearDown() override {
    CloseAllFiles();
    DataFile::SetEnv(nullptr);
    DataFile::SetDirectory(".");
  }

  // A closed file with owners 1 Anne, 2 Bert, 3 Cara, fully on disk.
  void MakeThreeOwners() {
    DataFile f(data::OwnersDef(), &rec_);
    ASSERT_TRUE(f.Create().ok()) << ErrorText();
    for (auto [id, name] : {std::pair{1, "Anne"}, {2, "Bert"}, {3, "Cara"}})
      ASSERT_TRUE(Add(f, uint8_t(id), name).ok());
    ASSERT_TRUE(f.Close().ok());
  }

  // Cuts the closed file back to its first n slots: a file without free
  // slots (made before there were any, or with all of them used), so that
  // the next add must first grow it.
  void CutToSlots(int n) {
    std::string bytes;
    ASSERT_TRUE(env_->Contents(kDat, &bytes));
    const size_t slot = data::OwnersDef().record_length + kSlotOverhead;
    ASSERT_GE(bytes.size(), 4096u + slot * n);
    env_->SetContents(kDat, bytes.substr(0, 4096 + slot * n));
  }

  Status Add(DataFile& f, uint8_t id, const std::string& name) {
    rec_.Clear();
    rec_.OWNER_ID = id;
    rec_.OWNER = name;
    return f.Add();
  }

  // Opens after a crash as the program does: 46 means rebuild. Never 45.
  void Reopen(DataFile& f) {
    Status s = f.Open();
    ASSERT_TRUE(s.ok() || s.code() == kRebuildKeys) << s.text();
    if (s.code() == kRebuildKeys) {
      ASSERT_TRUE(f.BuildKeys().ok()) << ErrorText();
    }
  }

  // Every live record by identifier, and checks that each key holds exactly
  // the live records, in order.
  std::map<int, std::string> ReadAll(DataFile& f) {
    std::map<int, std::string> all;
    EXPECT_TRUE(f.SetPhysical().ok());
    while (f.Next().ok()) {
      EXPECT_EQ(all.count(rec_.OWNER_ID), 0u) << "identifier twice";
      all[rec_.OWNER_ID] = Trim(rec_.OWNER);
    }
    EXPECT_EQ(f.Records(), all.size());
    std::vector<std::string> by_name;
    EXPECT_TRUE(f.SetStart(OwnersRecord::OWNER_KEY).ok());
    while (f.Next().ok()) by_name.push_back(Trim(rec_.OWNER));
    EXPECT_EQ(by_name.size(), all.size());
    EXPECT_TRUE(std::is_sorted(by_name.begin(), by_name.end()));
    for (const auto& [id, name] : all) {
      rec_.Clear();
      rec_.OWNER_ID = uint8_t(id);
      EXPECT_TRUE(f.Get(OwnersRecord::OWNER_ID_KEY).ok()) << id;
      EXPECT_EQ(Trim(rec_.OWNER), name);
    }
    return all;
  }

  void SessionCrashPoints(bool grows);

  std::unique_ptr<FaultEnv> env_;
  OwnersRecord rec_;
};

// Crashes at every mutating call of a session of adds, a change and a
// delete, with every crash mode: no reported write is lost, no write cut
// short leaves anything but the old or the new state, and the file always
// opens again. Once with the free slots the file was made with, and once
// without any, so that the first add grows the file by a chunk of zeros
// first (a crash may then leave part of that chunk, zeros or not yet).
TEST_F(CrashTest, EverySessionCrashPointKeepsThePromises) {
  for (bool grows : {false, true}) {
    SCOPED_TRACE(grows ? "the first add grows the file" : "free slots");
    SessionCrashPoints(grows);
    TearDown();
  }
}

void CrashTest::SessionCrashPoints(bool grows) {
  int points = 0;
  for (uint64_t n = 1;; ++n) {
    bool finished = false;
    for (int mode = 0; mode < 5; ++mode) {
      SetUp();
      MakeThreeOwners();
      if (grows) CutToSlots(3);
      env_->CrashAt(env_->mutations() + n);
      bool added_dora = false, changed = false, deleted = false,
           added_emil = false;
      // The record numbers the adds handed out, by identifier.
      std::map<int, uint32_t> numbers;
      {
        DataFile f(data::OwnersDef(), &rec_);
        Status open = f.Open();
        if (open.ok()) {
          added_dora = Add(f, 4, "Dora").ok();
          if (added_dora) numbers[4] = f.Number();
          if (f.GetAt(1).ok()) {
            rec_.OWNER = "Anna";
            changed = f.Change().ok();
          }
          if (f.GetAt(2).ok()) deleted = f.Delete().ok();
          added_emil = Add(f, 5, "Emil").ok();
          if (added_emil) numbers[5] = f.Number();
          f.Close();
        }
        finished = !env_->crashed_calls();
      }
      CrashMode cm = mode == 0   ? CrashMode::kDropUnsynced
                     : mode == 1 ? CrashMode::kKeepUnsynced
                                 : CrashMode::kRandom;
      env_->Crash(cm, uint32_t(n * 7 + mode));
      DataFile f(data::OwnersDef(), &rec_);
      Reopen(f);
      std::map<int, std::string> all = ReadAll(f);
      SCOPED_TRACE("crash point " + std::to_string(n) + " mode " +
                   std::to_string(mode));
      EXPECT_EQ(all[3], "Cara");
      if (changed) {
        EXPECT_EQ(all[1], "Anna");
      } else {
        EXPECT_TRUE(all[1] == "Anne" || all[1] == "Anna") << all[1];
      }
      if (deleted) {
        EXPECT_EQ(all.count(2), 0u);
      }
      if (all.count(2)) {
        EXPECT_EQ(all[2], "Bert");
      }
      if (added_dora) {
        EXPECT_EQ(all.count(4), 1u);
      }
      if (all.count(4)) {
        EXPECT_EQ(all[4], "Dora");
      }
      if (added_emil) {
        EXPECT_EQ(all.count(5), 1u);
      }
      if (all.count(5)) {
        EXPECT_EQ(all[5], "Emil");
      }
      for (const auto& [id, name] : all) EXPECT_TRUE(id >= 1 && id <= 5);
      // Each record keeps the number its add handed out, numbers rise with
      // slot order, and the next add takes one above every number in use.
      uint32_t last = 0;
      ASSERT_TRUE(f.SetPhysical().ok());
      while (f.Next().ok()) {
        EXPECT_GT(f.Number(), last) << rec_.OWNER_ID;
        last = f.Number();
        if (numbers.count(rec_.OWNER_ID)) {
          EXPECT_EQ(f.Number(), numbers[rec_.OWNER_ID]) << rec_.OWNER_ID;
        }
      }
      // The file takes writes again after the crash.
      EXPECT_TRUE(Add(f, 9, "Ivan").ok()) << ErrorText();
      EXPECT_GT(f.Number(), last);
      for (const auto& [id, number] : numbers) EXPECT_GT(f.Number(), number);
      f.Close();
      TearDown();
    }
    ++points;
    if (finished) break;
    ASSERT_LT(n, 500u);
  }
  EXPECT_GT(points, 10);
}

// Reorganise cut short at any point leaves the old or the new file whole.
TEST_F(CrashTest, ReorganiseCrashLeavesOldOrNewFile) {
  for (uint64_t n = 1;; ++n) {
    SetUp();
    MakeThreeOwners();
    {
      DataFile f(data::OwnersDef(), &rec_);
      ASSERT_TRUE(f.Open().ok());
      ASSERT_TRUE(f.GetAt(2).ok());
      ASSERT_TRUE(f.Delete().ok());
      ASSERT_TRUE(f.Close().ok());
    }
    env_->CrashAt(env_->mutations() + n);
    bool finished;
    {
      DataFile f(data::OwnersDef(), &rec_);
      f.Reorganise();
      f.Close();
      finished = !env_->crashed_calls();
    }
    env_->Crash(n % 2 ? CrashMode::kDropUnsynced : CrashMode::kRandom,
                uint32_t(n));
    DataFile f(data::OwnersDef(), &rec_);
    Reopen(f);
    std::map<int, std::string> all = ReadAll(f);
    EXPECT_EQ(all, (std::map<int, std::string>{{1, "Anne"}, {3, "Cara"}}))
        << "crash point " << n;
    f.Close();
    TearDown();
    if (finished) break;
    ASSERT_LT(n, 200u);
  }
}

// Create cut short leaves no file or a whole empty one.
TEST_F(CrashTest, CreateCrashLeavesNoFileOrAWholeOne) {
  for (uint64_t n = 1;; ++n) {
    SetUp();
    env_->CrashAt(n);
    bool finished;
    {
      DataFile f(data::OwnersDef(), &rec_);
      f.Create();
      finished = !env_->crashed_calls();
    }
    env_->Crash(CrashMode::kRandom, uint32_t(n));
    DataFile f(data::OwnersDef(), &rec_);
    Status s = f.Open();
    EXPECT_TRUE(s.ok() || s.code() == kFileNotFound || s.code() == kRebuildKeys)
        << n << ": " << s.text();
    if (s.code() == kFileNotFound) {
      EXPECT_TRUE(f.Create().ok());
    }
    if (s.code() == kRebuildKeys) {
      EXPECT_TRUE(f.BuildKeys().ok());
    }
    EXPECT_EQ(f.Records(), 0u);
    f.Close();
    TearDown();
    if (finished) break;
  }
}

TEST_F(CrashTest, DamagedOrTornSlotIsNeverReturned) {
  MakeThreeOwners();
  std::string bytes;
  ASSERT_TRUE(env_->Contents(kDat, &bytes));
  // Slot 2 starts after the 4096-byte header; damage a byte of its record.
  size_t slot2 = 4096 + 30 + 9 + 3;
  bytes[slot2] ^= 0x20;
  env_->SetContents(kDat, bytes);
  DataFile f(data::OwnersDef(), &rec_);
  // The keys were built with the record: they disagree with the live slots
  // the open read back whole, so they are rebuilt without it.
  ASSERT_EQ(f.Open().code(), kRebuildKeys);
  ASSERT_TRUE(f.BuildKeys().ok());
  EXPECT_EQ(f.DamagedSlots(), std::vector<uint32_t>{2});
  EXPECT_EQ(f.GetAt(2).code(), kRecordNotFound);
  rec_.Clear();
  rec_.OWNER_ID = 2;
  EXPECT_EQ(f.Get(OwnersRecord::OWNER_ID_KEY).code(), kRecordNotFound);
  std::vector<std::string> names;
  f.SetStart(OwnersRecord::OWNER_KEY);
  while (f.Next().ok()) names.push_back(Trim(rec_.OWNER));
  EXPECT_EQ(names, (std::vector<std::string>{"Anne", "Cara"}));
  ASSERT_TRUE(f.BuildKeys().ok());
  EXPECT_EQ(f.Records(), 2u);
  // A part slot at the end of the file (an add cut short) is not a record;
  // the next add goes to the slot after the last record, one of the free
  // slots of zeros made ahead of the adds.
  f.Close();
  ASSERT_TRUE(env_->Contents(kDat, &bytes));
  const size_t whole = bytes.size();
  env_->SetContents(kDat, bytes + std::string(10, 'L'));
  ASSERT_TRUE(f.Open().ok());
  EXPECT_EQ(f.Records(), 2u);
  ASSERT_TRUE(Add(f, 4, "Dora").ok());
  EXPECT_EQ(f.Pointer(), 4u);
  f.Close();
  ASSERT_TRUE(env_->Contents(kDat, &bytes));
  ASSERT_EQ((whole - 4096) % 30, 0u);
  ASSERT_GT(whole, 4096u + 4 * 30);
  EXPECT_EQ(bytes.size(), whole + 10);
  EXPECT_EQ(bytes.find_first_not_of('\0', 4096 + 4 * 30), whole);
}

TEST_F(CrashTest, TornOverwriteIsRepairedFromTheJournal) {
  MakeThreeOwners();
  {
    DataFile f(data::OwnersDef(), &rec_);
    ASSERT_TRUE(f.Open().ok());
    ASSERT_TRUE(f.GetAt(1).ok());
    rec_.OWNER = "Anna";
    rec_.OWNER_ID = 7;  // the last byte, so that a half write is torn
    // The first write of the session: epoch (write, sync), key file dirty
    // (write, sync), then the journal (write, sync) and the slot write,
    // which lands half; the machine stops right after it.
    FaultEnv::Fault torn;
    torn.op = FaultEnv::Op::kWrite;
    torn.path = "OWNERS.DAT";
    torn.after = 3;
    torn.short_write = true;
    env_->FailAt(torn);
    FaultEnv::Fault stop;
    stop.after = 8;
    stop.persistent = true;
    env_->FailAt(stop);
    EXPECT_FALSE(f.Change().ok());
    f.Close();
  }
  env_->Crash(CrashMode::kKeepUnsynced);
  DataFile f(data::OwnersDef(), &rec_);
  Reopen(f);
  std::map<int, std::string> all = ReadAll(f);
  EXPECT_EQ(
      all, (std::map<int, std::string>{{7, "Anna"}, {2, "Bert"}, {3, "Cara"}}));
}

// A journal left from an earlier session never brings back a record that
// was deleted later, even when the slot is damaged afterwards.
TEST_F(CrashTest, StaleJournalIsNeverReplayed) {
  MakeThreeOwners();
  {
    DataFile f(data::OwnersDef(), &rec_);
    ASSERT_TRUE(f.Open().ok());
    ASSERT_TRUE(f.GetAt(2).ok());
    rec_.OWNER = "Bart";
    ASSERT_TRUE(f.Change().ok());
    ASSERT_TRUE(f.Close().ok());
    ASSERT_TRUE(f.Open().ok());
    ASSERT_TRUE(f.GetAt(2).ok());
    ASSERT_TRUE(f.Delete().ok());
    ASSERT_TRUE(f.Close().ok());
  }
  std::string bytes;
  ASSERT_TRUE(env_->Contents(kDat, &bytes));
  bytes[4096 + 30 + 10] ^= 0x01;  // slot 2, inside the record
  env_->SetContents(kDat, bytes);
  DataFile f(data::OwnersDef(), &rec_);
  Reopen(f);
  EXPECT_EQ(ReadAll(f), (std::map<int, std::string>{{1, "Anne"}, {3, "Cara"}}));
}

// I/O errors: the failure is reported, nothing counts as written, and the
// file goes on working once the fault is gone.
TEST_F(CrashTest, IoErrorsAreReportedAndLeaveTheFileSound) {
  MakeThreeOwners();
  DataFile f(data::OwnersDef(), &rec_);
  ASSERT_TRUE(f.Open().ok());
  ASSERT_TRUE(Add(f, 4, "Dora").ok());  // the session's first write is done
  struct Case {
    const char* what;
    FaultEnv::Op op;
    int err;
    bool short_write;
  };
  for (Case c : {Case{"full disk", FaultEnv::Op::kWrite, ENOSPC, false},
                 Case{"short write", FaultEnv::Op::kWrite, ENOSPC, true},
                 Case{"write error", FaultEnv::Op::kWrite, EIO, false},
                 Case{"sync error", FaultEnv::Op::kSync, EIO, false}}) {
    FaultEnv::Fault fault;
    fault.op = c.op;
    fault.err = c.err;
    fault.short_write = c.short_write;
    fault.path = "OWNERS.DAT";
    env_->FailAt(fault);
    uint32_t before = f.Records();
    Status s = Add(f, 10, "Xena");
    EXPECT_EQ(s.code(), kSystemError) << c.what;
    EXPECT_EQ(s.text(), std::string(std::strerror(c.err)) + ": " + kDat);
    EXPECT_EQ(ErrorCode(), kSystemError);
    EXPECT_EQ(f.Records(), before) << c.what;
    rec_.Clear();
    rec_.OWNER_ID = 10;
    EXPECT_EQ(f.Get(OwnersRecord::OWNER_ID_KEY).code(), kRecordNotFound);
    // Change and delete fail the same way and change nothing.
    env_->FailAt(fault);
    ASSERT_TRUE(f.GetAt(1).ok());
    rec_.OWNER = "Abel";
    EXPECT_FALSE(f.Change().ok()) << c.what;
    env_->FailAt(fault);
    ASSERT_TRUE(f.GetAt(3).ok());
    EXPECT_FALSE(f.Delete().ok()) << c.what;
    env_->ClearFaults();
  }
  std::map<int, std::string> all = ReadAll(f);
  EXPECT_EQ(all, (std::map<int, std::string>{
                     {1, "Anne"}, {2, "Bert"}, {3, "Cara"}, {4, "Dora"}}));
  ASSERT_TRUE(Add(f, 10, "Xena").ok());
  f.Close();
  env_->Crash(CrashMode::kDropUnsynced);
  Reopen(f);
  EXPECT_EQ(ReadAll(f).size(), 5u);
}

// The keys take a write's entries while its data goes to the disk. A write
// whose sync fails is not done and the keys give them back: the old record
// is found by every key, the new values by none, and the same write then
// succeeds (a unique key that kept a refused value would refuse it, 40).
TEST_F(CrashTest, AFailedSyncLeavesEveryKeyAsItWas) {
  enum Op { kAdd, kChange, kDelete };
  struct Case {
    const char* what;
    Op op;
    uint64_t sync;  // which sync of the write fails
  };
  for (Case c :
       {Case{"add", kAdd, 1}, Case{"change, journal", kChange, 1},
        Case{"change, slot", kChange, 2}, Case{"delete, journal", kDelete, 1},
        Case{"delete, slot", kDelete, 2}}) {
    SCOPED_TRACE(c.what);
    CloseAllFiles();
    env_ = std::make_unique<FaultEnv>();
    DataFile::SetEnv(env_.get());
    MakeThreeOwners();
    DataFile f(data::OwnersDef(), &rec_);
    ASSERT_TRUE(f.Open().ok());
    ASSERT_TRUE(Add(f, 4, "Dora").ok());  // the session's first write is done
    auto write = [&] {
      if (c.op == kAdd) return Add(f, 10, "Xena");
      EXPECT_TRUE(f.GetAt(1).ok());  // Anne
      if (c.op == kDelete) return f.Delete();
      rec_.OWNER_ID = 11;
      rec_.OWNER = "Abel";
      return f.Change();
    };
    FaultEnv::Fault fault;
    fault.op = FaultEnv::Op::kSync;
    fault.after = c.sync;
    fault.path = "OWNERS.DAT";
    env_->FailAt(fault);
    EXPECT_EQ(write().code(), kSystemError);
    env_->ClearFaults();
    std::map<int, std::string> want = {
        {1, "Anne"}, {2, "Bert"}, {3, "Cara"}, {4, "Dora"}};
    EXPECT_EQ(ReadAll(f), want);
    rec_.Clear();
    rec_.OWNER = "Anne";
    EXPECT_TRUE(f.Get(OwnersRecord::OWNER_KEY).ok());
    EXPECT_EQ(rec_.OWNER_ID, 1);
    rec_.Clear();
    rec_.OWNER = c.op == kAdd ? "Xena" : "Abel";
    EXPECT_EQ(f.Get(OwnersRecord::OWNER_KEY).code(), kRecordNotFound);
    rec_.Clear();
    rec_.OWNER_ID = c.op == kAdd ? 10 : 11;
    EXPECT_EQ(f.Get(OwnersRecord::OWNER_ID_KEY).code(), kRecordNotFound);

    ASSERT_TRUE(write().ok()) << ErrorText();
    if (c.op == kAdd) want[10] = "Xena";
    if (c.op != kAdd) want.erase(1);
    if (c.op == kChange) want[11] = "Abel";
    EXPECT_EQ(ReadAll(f), want);
    ASSERT_TRUE(f.Close().ok());
    env_->Crash(CrashMode::kDropUnsynced);
    Reopen(f);
    EXPECT_EQ(ReadAll(f), want);
  }
}

TEST_F(CrashTest, FullDiskRefusesAddsButChangesAndDeletesInPlace) {
  MakeThreeOwners();
  DataFile f(data::OwnersDef(), &rec_);
  ASSERT_TRUE(f.Open().ok());
  ASSERT_TRUE(f.GetAt(3).ok());  // no write yet
  env_->SetDiskLimit(1);         // nothing may grow any more
  // Adds fill the free slots made ahead of them (each deleted again, so
  // the owner number is free for the next), then are refused.
  int added = 0;
  Status refused;
  for (; added < 10000; ++added) {
    refused = Add(f, 4, "Dora");
    if (!refused.ok()) break;
    ASSERT_TRUE(f.Delete().ok()) << ErrorText();
  }
  EXPECT_EQ(refused.code(), kSystemError);
  EXPECT_LT(added, 10000);
  ASSERT_TRUE(f.GetAt(1).ok());
  rec_.OWNER = "Anna";
  EXPECT_TRUE(f.Change().ok()) << ErrorText();
  ASSERT_TRUE(f.GetAt(2).ok());
  EXPECT_TRUE(f.Delete().ok()) << ErrorText();
  f.Close();
  env_->SetDiskLimit(0);
  Reopen(f);
  EXPECT_EQ(ReadAll(f), (std::map<int, std::string>{{1, "Anna"}, {3, "Cara"}}));
}

TEST_F(CrashTest, ReadOnlyFolderCreatesNothingButWritesExistingFiles) {
  MakeThreeOwners();
  env_->SetReadOnlyFolder(true);
  data::LocationRecord loc;
  DataFile missing(data::LocationDef(), &loc);
  EXPECT_EQ(missing.Open().code(), kFileNotFound);
  Status s = missing.Create();
  EXPECT_EQ(s.code(), kSystemError);
  EXPECT_EQ(s.text(),
            std::string(std::strerror(EACCES)) + ": /mem/LOCATION.DAT");
  EXPECT_FALSE(env_->Exists("/mem/LOCATION.DAT"));
  EXPECT_FALSE(env_->Exists("/mem/LOCATION.TMP"));

  DataFile f(data::OwnersDef(), &rec_);
  ASSERT_TRUE(f.Open().ok());
  ASSERT_TRUE(Add(f, 4, "Dora").ok());
  ASSERT_TRUE(f.GetAt(1).ok());
  rec_.OWNER = "Anna";
  ASSERT_TRUE(f.Change().ok()) << ErrorText();
  EXPECT_EQ(f.Reorganise().code(), kSystemError);
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(ReadAll(f).size(), 4u);
  f.Close();
  env_->SetReadOnlyFolder(false);
  Reopen(f);
  EXPECT_EQ(ReadAll(f).size(), 4u);
}

// Sound files on a medium that cannot be written (a backup on a read-only
// stick): opened for reading, every read in every order works, and every
// write is refused with the one read-only message, changing no byte.
TEST_F(CrashTest, ReadOnlyMediumOpensForReadingAndRefusesEveryWrite) {
  MakeThreeOwners();
  const std::string key = "/mem/OWNERS.KEY";
  std::string dat_before, key_before;
  ASSERT_TRUE(env_->Contents(kDat, &dat_before));
  ASSERT_TRUE(env_->Contents(key, &key_before));
  env_->SetReadOnlyMedium(true);
  const uint64_t mutations = env_->mutations();

  DataFile f(data::OwnersDef(), &rec_);
  ASSERT_TRUE(f.Open().ok()) << ErrorText();
  EXPECT_TRUE(f.read_only());
  EXPECT_EQ(ReadAll(f), (std::map<int, std::string>{
                            {1, "Anne"}, {2, "Bert"}, {3, "Cara"}}));
  rec_.OWNER = "Bert";
  ASSERT_TRUE(f.Get(OwnersRecord::OWNER_KEY).ok());

  const struct {
    const char* what;
    std::function<Status()> write;
  } kWrites[] = {
      {"add", [&] { return Add(f, 4, "Dora"); }},
      {"change",
       [&] {
         rec_.OWNER = "Bertha";
         return f.Change();
       }},
      {"delete", [&] { return f.Delete(); }},
      {"reorganise", [&] { return f.Reorganise(); }},
      {"bulk load", [&] { return f.BeginBulkLoad(); }},
  };
  for (const auto& w : kWrites) {
    SCOPED_TRACE(w.what);
    const Status s = w.write();
    EXPECT_EQ(s.text(), ReadOnlyRefusal().text());
    EXPECT_EQ(s.sys_errno(), EROFS);
    EXPECT_EQ(ErrorText(), ReadOnlyRefusal().text());
    EXPECT_TRUE(f.is_open());
  }
  EXPECT_EQ(ReadAll(f).size(), 3u);
  // Keys rebuilt for the session are built in memory.
  EXPECT_TRUE(f.BuildKeys().ok()) << ErrorText();
  EXPECT_EQ(ReadAll(f).size(), 3u);
  EXPECT_TRUE(f.Close().ok());
  EXPECT_FALSE(f.read_only());
  EXPECT_EQ(env_->mutations(), mutations);
  std::string dat_after, key_after;
  ASSERT_TRUE(env_->Contents(kDat, &dat_after));
  ASSERT_TRUE(env_->Contents(key, &key_after));
  EXPECT_EQ(dat_after, dat_before);
  EXPECT_EQ(key_after, key_before);

  // Written again once the medium can be.
  env_->SetReadOnlyMedium(false);
  ASSERT_TRUE(f.Open().ok());
  EXPECT_FALSE(f.read_only());
  EXPECT_TRUE(Add(f, 4, "Dora").ok());
}

// Keys that must be rebuilt on a medium that cannot be written (a copy made
// while HINV ran, or without its key files) are built in memory: every
// order reads, and no key file is made.
TEST_F(CrashTest, ReadOnlyMediumBuildsMissingKeysInMemory) {
  MakeThreeOwners();
  const std::string key = "/mem/OWNERS.KEY";
  ASSERT_TRUE(env_->Remove(key).ok());
  env_->SetReadOnlyMedium(true);
  const uint64_t mutations = env_->mutations();
  DataFile f(data::OwnersDef(), &rec_);
  ASSERT_EQ(f.Open().code(), kRebuildKeys);
  ASSERT_TRUE(f.BuildKeys().ok()) << ErrorText();
  EXPECT_TRUE(f.read_only());
  EXPECT_EQ(ReadAll(f), (std::map<int, std::string>{
                            {1, "Anne"}, {2, "Bert"}, {3, "Cara"}}));
  EXPECT_TRUE(f.VerifyKeys().ok()) << ErrorText();
  EXPECT_EQ(Add(f, 4, "Dora").text(), ReadOnlyRefusal().text());
  EXPECT_TRUE(f.Close().ok());
  EXPECT_FALSE(env_->Exists(key));
  EXPECT_FALSE(env_->Exists("/mem/OWNERS.KNW"));
  EXPECT_EQ(env_->mutations(), mutations);
}

TEST_F(CrashTest, LockedByAnotherProgramChangesNothing) {
  MakeThreeOwners();
  std::string before;
  ASSERT_TRUE(env_->Contents(kDat, &before));
  ASSERT_TRUE(env_->HoldLock(kDat));
  uint64_t mutations = env_->mutations();
  DataFile f(data::OwnersDef(), &rec_);
  Status s = f.Open();
  EXPECT_EQ(s.code(), kInvalidFile);
  EXPECT_EQ(s.text(), "Invalid Data File: in use by another program");
  EXPECT_EQ(f.Reorganise().code(), kInvalidFile);
  EXPECT_EQ(f.BuildKeys().code(), kInvalidFile);
  EXPECT_EQ(env_->mutations(), mutations);
  env_->ReleaseLock(kDat);
  EXPECT_TRUE(f.Open().ok());
}

TEST_F(CrashTest, DirtyKeysAfterACrashAre46) {
  MakeThreeOwners();
  {
    DataFile f(data::OwnersDef(), &rec_);
    ASSERT_TRUE(f.Open().ok());
    ASSERT_TRUE(Add(f, 4, "Dora").ok());
    env_->Crash(CrashMode::kKeepUnsynced);  // the program never closed
  }
  DataFile f(data::OwnersDef(), &rec_);
  EXPECT_EQ(f.Open().code(), kRebuildKeys);
  ASSERT_TRUE(f.BuildKeys().ok());
  EXPECT_EQ(ReadAll(f).size(), 4u);
  // A clean close makes the next open cheap again.
  f.Close();
  EXPECT_TRUE(f.Open().ok());
  EXPECT_EQ(f.Records(), 4u);
}

TEST_F(CrashTest, BulkLoadAppendsAndBuildsTheKeysAtTheEnd) {
  OwnersRecord own;
  DataFile owners(data::OwnersDef(), &own);
  ASSERT_TRUE(owners.Create().ok());
  EXPECT_EQ(owners.BeginBulkLoad().code(), kRecordNotAvailable)
      << "unique keys cannot be loaded unchecked";

  data::ItemRecord item;
  DataFile items(data::ItemDef(), &item);
  ASSERT_TRUE(items.Create().ok());
  ASSERT_TRUE(items.BeginBulkLoad().ok());
  uint64_t syncs_before = env_->mutations();
  const int n = 30000;  // several large writes
  for (int i = 0; i < n; ++i) {
    item.Clear();
    item.ITEM = "Item " + std::to_string((i * 7) % 1000);
    item.ROOM_NO = uint8_t(i % 11);
    ASSERT_TRUE(items.Add().ok());
  }
  EXPECT_LT(env_->mutations() - syncs_before, 10u) << "large writes only";
  EXPECT_EQ(items.Records(), uint32_t(n));
  EXPECT_EQ(items.SetStart(1).code(), kRecordNotAvailable);
  EXPECT_EQ(items.GetAt(1).code(), kRecordNotAvailable);
  EXPECT_EQ(items.Change().code(), kRecordNotAvailable);
  ASSERT_TRUE(items.EndBulkLoad().ok()) << ErrorText();
  std::vector<std::string> names;
  ASSERT_TRUE(items.SetStart(data::ItemRecord::ITEM_KEY).ok());
  while (items.Next().ok()) names.push_back(Trim(item.ITEM));
  EXPECT_EQ(names.size(), size_t(n));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Ordinary writes go on as usual afterwards; a clean close keeps the keys.
  item.Clear();
  item.ITEM = "Last";
  ASSERT_TRUE(items.Add().ok());
  ASSERT_TRUE(items.Close().ok());
  env_->Crash(CrashMode::kDropUnsynced);
  ASSERT_TRUE(items.Open().ok()) << ErrorText();
  EXPECT_EQ(items.Records(), uint32_t(n + 1));
}

TEST_F(CrashTest, CrashDuringBulkLoadLeavesASoundFile) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SetUp();
    data::ItemRecord item;
    {
      DataFile items(data::ItemDef(), &item);
      ASSERT_TRUE(items.Create().ok());
      ASSERT_TRUE(items.BeginBulkLoad().ok());
      env_->CrashAt(env_->mutations() + seed);
      for (int i = 0; i < 40000; ++i) {
        item.Clear();
        item.ITEM = "Item " + std::to_string(i);
        items.Add();
      }
      items.Close();
    }
    env_->Crash(CrashMode::kRandom, seed);
    DataFile items(data::ItemDef(), &item);
    Status s = items.Open();
    ASSERT_TRUE(s.ok() || s.code() == kRebuildKeys) << s.text();
    if (s.code() == kRebuildKeys) {
      ASSERT_TRUE(items.BuildKeys().ok());
    }
    uint32_t n = 0;
    ASSERT_TRUE(items.SetPhysical().ok());
    while (items.Next().ok()) {
      EXPECT_EQ(Trim(item.ITEM), "Item " + std::to_string(items.Pointer() - 1));
      ++n;
    }
    EXPECT_EQ(n, items.Records());
    EXPECT_LE(n, 40000u);
    items.Close();
    TearDown();
  }
}

}  // namespace
}  // namespace hinv::rt
