// The crash and fault model of FaultEnv itself, which the storage tests
// rely on.
#include "tests/support/fault_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace hinv::testing {
namespace {

using rt::File;
using rt::OpenMode;
using CrashMode = FaultEnv::CrashMode;

// Shows what a FaultEnv keeps of its files after a crash, and how its faults, locks, read-only
// folder and disk limit make calls fail. Make and Write expect success, so they stand only where
// no failure is due; calls that should fail are made directly. Read goes through the environment
// by path and so still works when a crash has killed the handles. Each run starts with its own
// FaultEnv, and the order of steps matters, since a crash treats synced and unsynced changes
// differently.
std::unique_ptr<File> Make(FaultEnv& env, const std::string& path) {
  std::unique_ptr<File> f;
  EXPECT_TRUE(env.Open(path, OpenMode::kCreateTruncate, &f).ok());
  return f;
}

void Write(File& f, uint64_t off, const std::string& s) {
  EXPECT_TRUE(
      f.WriteAt(off, reinterpret_cast<const uint8_t*>(s.data()), s.size())
          .ok());
}

// The marker keeps a file that is not there apart from an empty one.
std::string Read(FaultEnv& env, const std::string& path) {
  std::string s;
  return env.Contents(path, &s) ? s : "<missing>";
}

TEST(FaultEnv, CrashKeepsOnlySyncedBytesAndNames) {
  FaultEnv env;
  auto f = Make(env, "/d/a");
  Write(*f, 0, "hello");
  ASSERT_TRUE(f->Sync().ok());
  ASSERT_TRUE(env.SyncDir("/d").ok());
  Write(*f, 5, " world");
  auto g = Make(env, "/d/b");  // never made durable by a folder sync
  // This saves the bytes of the file but not its name, so the crash still takes /d/b away.
  ASSERT_TRUE(g->Sync().ok());
  env.Crash(CrashMode::kDropUnsynced);
  EXPECT_EQ(Read(env, "/d/a"), "hello");
  EXPECT_FALSE(env.Exists("/d/b"));
  // Old handles are dead and change nothing.
  uint8_t c = 'x';
  EXPECT_EQ(f->WriteAt(0, &c, 1).sys_errno(), EIO);
  EXPECT_EQ(Read(env, "/d/a"), "hello");
}

TEST(FaultEnv, RenameAndRemoveNeedAFolderSync) {
  FaultEnv env;
  auto f = Make(env, "/d/new");
  Write(*f, 0, "new");
  ASSERT_TRUE(f->Sync().ok());
  auto o = Make(env, "/d/file");
  Write(*o, 0, "old");
  ASSERT_TRUE(o->Sync().ok());
  ASSERT_TRUE(env.SyncDir("/d").ok());
  ASSERT_TRUE(env.Rename("/d/new", "/d/file").ok());
  EXPECT_EQ(Read(env, "/d/file"), "new");
  // Even a crash that keeps unsynced writes undoes a rename with no folder sync after it, and both
  // names are back with their own contents.
  env.Crash(CrashMode::kKeepUnsynced);
  EXPECT_EQ(Read(env, "/d/file"), "old");
  EXPECT_EQ(Read(env, "/d/new"), "new");
  ASSERT_TRUE(env.Rename("/d/new", "/d/file").ok());
  ASSERT_TRUE(env.SyncDir("/d").ok());
  env.Crash(CrashMode::kDropUnsynced);
  EXPECT_EQ(Read(env, "/d/file"), "new");
  EXPECT_FALSE(env.Exists("/d/new"));
}

TEST(FaultEnv, FaultsCountMutatingCallsAndFailWithTheirErrno) {
  FaultEnv env;
  auto f = Make(env, "/d/a");  // mutation 1
  EXPECT_EQ(env.mutations(), 1u);
  FaultEnv::Fault fault;
  // Counting starts at FailAt, not at Make: "abcd" is the first write and passes, the next one
  // fails.
  fault.after = 2;
  fault.err = ENOSPC;
  fault.op = FaultEnv::Op::kWrite;
  env.FailAt(fault);
  Write(*f, 0, "abcd");
  uint8_t b[4] = {'w', 'x', 'y', 'z'};
  rt::Status s = f->WriteAt(0, b, 4);
  EXPECT_EQ(s.sys_errno(), ENOSPC);
  EXPECT_EQ(s.text(), std::string(std::strerror(ENOSPC)) + ": /d/a");
  EXPECT_EQ(Read(env, "/d/a"), "abcd") << "a failed write changes nothing";
  Write(*f, 0, "ABCD");  // a one-off fault fires once

  FaultEnv::Fault torn;
  torn.op = FaultEnv::Op::kWrite;
  torn.short_write = true;
  env.FailAt(torn);
  EXPECT_FALSE(f->WriteAt(0, b, 4).ok());
  EXPECT_EQ(Read(env, "/d/a"), "wxCD") << "a short write lands half";

  FaultEnv::Fault sync;
  sync.op = FaultEnv::Op::kSync;
  // Stays in force after it fires, so both syncs fail until ClearFaults.
  sync.persistent = true;
  env.FailAt(sync);
  EXPECT_FALSE(f->Sync().ok());
  EXPECT_FALSE(f->Sync().ok());
  env.ClearFaults();
  EXPECT_TRUE(f->Sync().ok());

  // CrashAt takes a count from the start of the environment, so the current count plus one means
  // the very next mutating call.
  env.CrashAt(env.mutations() + 1);
  EXPECT_FALSE(f->WriteAt(0, b, 1).ok());
  EXPECT_TRUE(env.crashed_calls());
}

TEST(FaultEnv, RandomCrashTearsAndReordersUnsyncedWrites) {
  bool torn = false, reordered = false;
  for (uint32_t seed = 0; seed < 50; ++seed) {
    FaultEnv env;
    auto f = Make(env, "/d/a");
    ASSERT_TRUE(env.SyncDir("/d").ok());
    Write(*f, 0, "AAAAAAAA");
    Write(*f, 8, "BBBBBBBB");
    env.Crash(CrashMode::kRandom, seed);
    std::string s = Read(env, "/d/a");
    // Both writes are 8 bytes long, so whole writes give a size of 0, 8 or 16; any other size
    // means one was cut.
    if (s.size() % 8 != 0) torn = true;
    // The second write landed without the first, leaving a gap of zeros at the front.
    if (s.size() == 16 && s.substr(0, 8) == std::string(8, '\0'))
      reordered = true;
  }
  EXPECT_TRUE(torn);
  EXPECT_TRUE(reordered);
}

TEST(FaultEnv, LocksReadOnlyFolderAndDiskLimit) {
  FaultEnv env;
  auto f = Make(env, "/d/a");
  std::unique_ptr<File> g;
  ASSERT_TRUE(env.Open("/d/a", OpenMode::kReadWrite, &g).ok());
  EXPECT_TRUE(f->TryLock().ok());
  EXPECT_EQ(g->TryLock().sys_errno(), EWOULDBLOCK);
  // Destroying a handle gives up its lock, which lets the other handle take it.
  f.reset();
  EXPECT_TRUE(g->TryLock().ok());
  g.reset();
  EXPECT_TRUE(env.HoldLock("/d/a"));
  ASSERT_TRUE(env.Open("/d/a", OpenMode::kReadWrite, &g).ok());
  EXPECT_EQ(g->TryLock().sys_errno(), EWOULDBLOCK);
  env.ReleaseLock("/d/a");
  EXPECT_TRUE(g->TryLock().ok());

  env.SetReadOnlyFolder(true);
  std::unique_ptr<File> h;
  EXPECT_EQ(env.Open("/d/b", OpenMode::kCreateTruncate, &h).sys_errno(),
            EACCES);
  EXPECT_EQ(env.Rename("/d/a", "/d/c").sys_errno(), EACCES);
  Write(*g, 0, "still writable");
  env.SetReadOnlyFolder(false);

  // The file holds the 14 bytes of "still writable". Ten more at its end would make 24, over the
  // limit of 20, while ten at offset 0 leave it at 14.
  env.SetDiskLimit(20);
  uint8_t big[10] = {};
  EXPECT_EQ(g->WriteAt(14, big, 10).sys_errno(), ENOSPC);
  EXPECT_TRUE(g->WriteAt(0, big, 10).ok()) << "overwriting needs no space";
}

}  // namespace
}  // namespace hinv::testing
