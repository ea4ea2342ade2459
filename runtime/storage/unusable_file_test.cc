// A write whose sync fails is undone: a change or a delete puts the old
// slot back, an add cuts its slot off. When that undo fails as well, the
// file holds bytes the engine does not count as written, so the open file
// is refused for the rest of the session and the undo is made again at
// close; the file then opens as it was before the failed write.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "tests/support/fault_env.h"
#include "tests/support/first_format.h"
#include "tests/support/integrity.h"

namespace hinv::rt {
namespace {

using data::OwnersRecord;
using testing::FaultEnv;

const char kDir[] = "/mem";
const char kDat[] = "/mem/OWNERS.DAT";

enum class Write { kAdd, kChange, kDelete };

const char* Name(Write w) {
  switch (w) {
    case Write::kAdd:
      return "add";
    case Write::kChange:
      return "change";
    case Write::kDelete:
      return "delete";
  }
  return "";
}

// Where each write's sync and its undo fall among the data file's calls,
// once the session's first write is done: a change or a delete writes and
// syncs the journal, then the slot (the second sync), then puts the old slot
// back (the third write, the third sync); an add writes its slot, syncs it
// and is cut off (the first truncate).
FaultEnv::Fault SyncFault(Write w) {
  return {.after = w == Write::kAdd ? 1u : 2u,
          .op = FaultEnv::Op::kSync,
          .path = "OWNERS.DAT"};
}

struct UndoCase {
  const char* what;
  Write write;
  FaultEnv::Op undo_op;  // the call of the undo that fails:
  uint64_t undo_call;    // the write's undo_call-th of that kind
};
const UndoCase kUndoCases[] = {
    {"add, the cut", Write::kAdd, FaultEnv::Op::kTruncate, 1},
    {"add, the cut's sync", Write::kAdd, FaultEnv::Op::kSync, 2},
    {"change, the put-back", Write::kChange, FaultEnv::Op::kWrite, 3},
    {"change, the put-back's sync", Write::kChange, FaultEnv::Op::kSync, 3},
    {"delete, the put-back", Write::kDelete, FaultEnv::Op::kWrite, 3},
};

FaultEnv::Fault UndoFault(const UndoCase& c, bool for_good) {
  return {.after = c.undo_call,
          .persistent = for_good,
          .op = c.undo_op,
          .path = "OWNERS.DAT"};
}

std::string EioText() { return std::string(std::strerror(EIO)) + ": " + kDat; }
std::string RefusalText() {
  return "MUST BE REOPENED: restart HINV: " + EioText();
}

class UnusableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshFolder();
    DataFile::SetDirectory(kDir);
    DataFile::SetOwner("Harbour Mill Trading!");
  }
  // An empty in-memory folder for the next case.
  void FreshFolder() {
    CloseAllFiles();
    env_ = std::make_unique<FaultEnv>();
    DataFile::SetEnv(env_.get());
  }
  void TearDown() override {
    CloseAllFiles();
    DataFile::SetEnv(nullptr);
    DataFile::SetDirectory(".");
  }

  Status Add(DataFile& f, uint8_t id, const std::string& name) {
    rec_.Clear();
    rec_.OWNER_ID = id;
    rec_.OWNER = name;
    return f.Add();
  }

  // Owners 1 Anne, 2 Bert, 3 Cara, 4 Dora in f, left open after a first
  // write of the session (so the write under test makes no other calls).
  void OpenFourOwners(DataFile& f) {
    ASSERT_TRUE(f.Create().ok()) << ErrorText();
    for (auto [id, name] : {std::pair{1, "Anne"}, {2, "Bert"}, {3, "Cara"}})
      ASSERT_TRUE(Add(f, uint8_t(id), name).ok());
    ASSERT_TRUE(f.Close().ok());
    ASSERT_TRUE(f.Open().ok()) << ErrorText();
    ASSERT_TRUE(Add(f, 4, "Dora").ok()) << ErrorText();
  }

  Status Run(DataFile& f, Write w) {
    if (w == Write::kAdd) return Add(f, 10, "Xena");
    EXPECT_TRUE(f.GetAt(2).ok());  // Bert
    if (w == Write::kDelete) return f.Delete();
    rec_.OWNER_ID = 11;
    rec_.OWNER = "Bart";
    return f.Change();
  }

  // Every kind of call on f is refused with the file's refusal.
  void ExpectRefused(DataFile& f) {
    const std::vector<std::pair<const char*, std::function<Status()>>> calls = {
        {"SetPhysical", [&] { return f.SetPhysical(); }},
        {"Next", [&] { return f.Next(); }},
        {"SetStart", [&] { return f.SetStart(OwnersRecord::OWNER_KEY); }},
        {"GetAt", [&] { return f.GetAt(1); }},
        {"Get",
         [&] {
           rec_.Clear();
           rec_.OWNER_ID = 1;
           return f.Get(OwnersRecord::OWNER_ID_KEY);
         }},
        {"GetNumber", [&] { return f.GetNumber(1); }},
        {"VisitKeyRun",
         [&] {
           return f.VisitKeyRun(
               OwnersRecord::OWNER_KEY, 1, [] {}, [] {});
         }},
        {"Add", [&] { return Add(f, 12, "Yuri"); }},
        {"Change", [&] { return f.Change(); }},
        {"Delete", [&] { return f.Delete(); }},
        {"VerifyKeys", [&] { return f.VerifyKeys(); }},
        {"BuildKeys", [&] { return f.BuildKeys(); }},
        {"Reorganise", [&] { return f.Reorganise(); }}};
    for (const auto& [what, call] : calls) {
      Status s = call();
      EXPECT_EQ(s.code(), kSystemError) << what;
      EXPECT_EQ(s.text(), RefusalText()) << what;
      EXPECT_EQ(ErrorText(), RefusalText()) << what;
    }
    EXPECT_FALSE(f.AtEnd());  // the read that follows says why
    EXPECT_EQ(f.Number(), 0u);
    EXPECT_EQ(f.Records(), 4u);  // nothing counts as done
  }

  std::unique_ptr<FaultEnv> env_;
  OwnersRecord rec_;
};

// The sync fails and the undo fails once: the write is reported failed
// with its own error in the refusal, every later call is refused, and
// the close makes the undo again, so that the file opens (keys clean) as
// it was before the write and passes its check.
TEST_F(UnusableFileTest, FailedUndoRefusesTheFileUntilReopened) {
  for (const UndoCase& c : kUndoCases) {
    SCOPED_TRACE(c.what);
    const Write w = c.write;
    FreshFolder();
    DataFile f(data::OwnersDef(), &rec_);
    OpenFourOwners(f);
    testing::FileImage before;
    ASSERT_EQ(testing::CheckOpenFile(f, &before), "");
    env_->FailAt(SyncFault(w));
    env_->FailAt(UndoFault(c, false));
    Status s = Run(f, w);
    EXPECT_EQ(s.code(), kSystemError);
    EXPECT_EQ(s.text(), RefusalText());
    env_->ClearFaults();
    ExpectRefused(f);
    ASSERT_TRUE(f.Close().ok()) << ErrorText();

    ASSERT_TRUE(f.Open().ok()) << ErrorText();
    testing::FileImage after;
    ASSERT_EQ(testing::CheckOpenFile(f, &after), "");
    EXPECT_EQ(after.slots, before.slots);
    EXPECT_EQ(after.numbers, before.numbers);
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(f.Records(), 4u);
    EXPECT_TRUE(f.VerifyKeys().ok()) << ErrorText();
    // The file is writable again: the same write now succeeds.
    ASSERT_TRUE(Run(f, w).ok()) << ErrorText();
  }
}

// Only the sync fails: the undo works, the write is reported with the
// plain error and the file goes on working at once.
TEST_F(UnusableFileTest, FailedSyncAloneLeavesTheFileUsable) {
  for (Write w : {Write::kAdd, Write::kChange, Write::kDelete}) {
    SCOPED_TRACE(Name(w));
    FreshFolder();
    DataFile f(data::OwnersDef(), &rec_);
    OpenFourOwners(f);
    testing::FileImage before;
    ASSERT_EQ(testing::CheckOpenFile(f, &before), "");
    env_->FailAt(SyncFault(w));
    EXPECT_EQ(Run(f, w).text(), EioText());
    env_->ClearFaults();
    testing::FileImage now;
    ASSERT_EQ(testing::CheckOpenFile(f, &now), "");
    EXPECT_EQ(now.records, before.records);
    ASSERT_TRUE(Run(f, w).ok()) << ErrorText();
    EXPECT_EQ(f.Records(), w == Write::kAdd      ? 5u
                           : w == Write::kDelete ? 3u
                                                 : 4u);
  }
}

// The undo keeps failing, at close too: the close reports the refusal and
// writes nothing more, leaving the keys dirty; the next open rebuilds them
// from what the file holds, which then passes its check.
TEST_F(UnusableFileTest, UndoFailingForGoodLeavesKeysToBeRebuilt) {
  for (const UndoCase& c : kUndoCases) {
    SCOPED_TRACE(c.what);
    const Write w = c.write;
    FreshFolder();
    DataFile f(data::OwnersDef(), &rec_);
    OpenFourOwners(f);
    env_->FailAt(SyncFault(w));
    env_->FailAt(UndoFault(c, true));
    EXPECT_EQ(Run(f, w).text(), RefusalText());
    Status closed = f.Close();
    EXPECT_EQ(closed.text(), RefusalText());
    env_->ClearFaults();
    EXPECT_EQ(f.Open().code(), kRebuildKeys);
    ASSERT_TRUE(f.BuildKeys().ok()) << ErrorText();
    EXPECT_EQ(testing::CheckOpenFile(f), "");
  }
}

// An add whose sync fails is cut off and reported failed. A power cut
// before the file's next sync must not bring it back: for every crash
// seed, the file opens after the crash with the add that was done and
// without the one that failed, and passes its check.
TEST_F(UnusableFileTest, FailedAddStaysFailedAfterAPowerCut) {
  for (uint32_t seed = 1; seed <= 64; ++seed) {
    SCOPED_TRACE(seed);
    FreshFolder();
    DataFile f(data::OwnersDef(), &rec_);
    ASSERT_TRUE(f.Create().ok()) << ErrorText();
    ASSERT_TRUE(f.Close().ok());
    ASSERT_TRUE(f.Open().ok()) << ErrorText();
    ASSERT_TRUE(Add(f, 1, "Anne").ok()) << ErrorText();
    env_->FailAt(SyncFault(Write::kAdd));
    ASSERT_EQ(Add(f, 2, "Bert").text(), EioText());
    env_->ClearFaults();
    env_->Crash(FaultEnv::CrashMode::kRandom, seed);
    f.Close();  // its handles died with the crash

    ASSERT_TRUE(testing::OpenAsProgram(f, false).ok()) << ErrorText();
    testing::FileImage image;
    ASSERT_EQ(testing::CheckOpenFile(f, &image), "");
    ASSERT_EQ(image.records.size(), 1u);
    EXPECT_EQ(f.Records(), 1u);
    rec_.Clear();
    rec_.OWNER_ID = 2;
    EXPECT_EQ(f.Get(OwnersRecord::OWNER_ID_KEY).code(), kRecordNotFound);
    rec_.OWNER_ID = 1;
    ASSERT_TRUE(f.Get(OwnersRecord::OWNER_ID_KEY).ok()) << ErrorText();
    EXPECT_EQ(rec_.OWNER.get().substr(0, 5), "Anne ");
  }
}

// A file made, reorganised or upgraded is written under a temporary name
// and renamed into place, and its keys are built the same way. The errors
// of the session that follows name the files as they are called: the
// refusal of a write that cannot be undone names OWNERS.DAT, a failing
// close of the keys OWNERS.KEY.
TEST_F(UnusableFileTest, ErrorsNameTheFilesAfterTheyWereRenamedIntoPlace) {
  struct Case {
    const char* what;
    std::function<void(DataFile&)> make;  // leaves f open, a write done
  };
  const Case cases[] = {
      {"made",
       [&](DataFile& f) {
         ASSERT_TRUE(f.Create().ok()) << ErrorText();
         ASSERT_TRUE(Add(f, 1, "Anne").ok()) << ErrorText();
       }},
      {"reorganised",
       [&](DataFile& f) {
         OpenFourOwners(f);
         ASSERT_TRUE(f.GetAt(2).ok());
         ASSERT_TRUE(f.Delete().ok()) << ErrorText();
         ASSERT_TRUE(f.Reorganise().ok()) << ErrorText();
         ASSERT_TRUE(Add(f, 5, "Ella").ok()) << ErrorText();
       }},
      {"upgraded",
       [&](DataFile& f) {
         OpenFourOwners(f);
         ASSERT_TRUE(f.Close().ok());
         std::string bytes;
         ASSERT_TRUE(env_->Contents(kDat, &bytes));
         env_->SetContents(kDat, testing::ToFirstFormat(
                                     bytes, data::OwnersDef().record_length));
         ASSERT_TRUE(testing::OpenAsProgram(f, false).ok()) << ErrorText();
         ASSERT_EQ(f.UpgradedFrom(), 1u);
         ASSERT_TRUE(Add(f, 5, "Ella").ok()) << ErrorText();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshFolder();
    DataFile f(data::OwnersDef(), &rec_);
    c.make(f);
    if (::testing::Test::HasFatalFailure()) return;
    env_->FailAt({.op = FaultEnv::Op::kSync});
    env_->FailAt({.op = FaultEnv::Op::kTruncate});
    EXPECT_EQ(Add(f, 10, "Xena").text(), RefusalText());
    EXPECT_EQ(ErrorText(), RefusalText());
    env_->ClearFaults();
    env_->FailAt({.persistent = true, .path = "OWNERS.K"});
    EXPECT_EQ(f.Close().text(),
              std::string(std::strerror(EIO)) + ": /mem/OWNERS.KEY");
    env_->ClearFaults();
  }
}

}  // namespace
}  // namespace hinv::rt
