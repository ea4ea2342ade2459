// FaultEnv: an in-memory file system behind the Env seam, for tests that
// inject I/O errors and simulate crashes.
//
// Model. Each file (inode) has the bytes that reads see now and the bytes
// that would survive a crash ("durable"). WriteAt and Truncate change the
// current bytes and are remembered as pending operations; Sync (fdatasync)
// makes the current bytes durable. Names work the same way one level up:
// Open-with-create, Rename and Remove change the current names at once; only
// SyncDir of the folder makes them durable. A crash therefore
//   - brings back the names as of the last SyncDir (a file created or renamed
//     since is gone or back under its old name, a removed one is back), and
//   - gives each file its durable bytes plus, depending on the CrashMode,
//     none, all, or a random selection of its pending operations, where a
//     selected write may also be torn (only a prefix of it lands).
// File handles opened before a crash are dead afterwards: every call on them
// fails with EIO and changes nothing, so the objects that hold them can be
// closed and destroyed safely before the files are opened again.
//
// Faults. Every mutating call (WriteAt, Sync, Truncate, an Open that creates
// or truncates, Rename, Remove, SyncDir) gets the next number of a counter
// starting at 1; mutations() reads it. FailAt() arms a fault for the n-th
// mutating call from now on (optionally of one kind and on paths containing
// a text): the call fails with the chosen errno and has no effect, or for a
// short write, writes the first half and then fails. A persistent fault keeps
// failing every later matching call. Other conditions: a disk of limited
// size (writes that would grow the files beyond it fail with ENOSPC and
// write nothing) and a read-only folder (creating, renaming and removing
// files fail with EACCES; existing files can still be written).
//
// Locks follow flock: one holder per inode at a time; a second handle gets
// EWOULDBLOCK until the holder is destroyed. HoldLock() takes the lock for
// "another program".
//
// Typical crash enumeration:
//   for (uint64_t n = 1;; ++n) {
//     FaultEnv env;  Setup(env);  uint64_t base = env.mutations();
//     env.CrashAt(base + n);        // the n-th mutation and all after vanish
//     bool finished = RunWorkload(env);
//     env.Crash(CrashMode::kDropUnsynced);
//     CheckInvariants(env);
//     if (finished) break;
//   }
#ifndef HINV_TESTS_SUPPORT_FAULT_ENV_H_
#define HINV_TESTS_SUPPORT_FAULT_ENV_H_

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/storage/env.h"

namespace hinv::testing {

class FaultEnv : public rt::Env {
 public:
  enum class Op {
    kAny,
    kWrite,
    kSync,
    kTruncate,
    kCreate,
    kRename,
    kRemove,
    kSyncDir
  };

  struct Fault {
    uint64_t after = 1;        // the after-th matching mutating call from now
    int err = EIO;             // errno of the failure
    bool persistent = false;   // keep failing every later matching call
    bool short_write = false;  // a write lands half, then fails
    Op op = Op::kAny;          // only calls of this kind count
    std::string path;          // only paths containing this count ("" = all)
  };

  enum class CrashMode {
    kDropUnsynced,  // only synced bytes survive
    kKeepUnsynced,  // everything written survives (the cache was flushed)
    kRandom,        // each pending operation kept, dropped or torn (seeded)
  };

  FaultEnv();
  ~FaultEnv() override;

  // Env.
  rt::Status Open(const std::string& path, rt::OpenMode mode,
                  std::unique_ptr<rt::File>* out) override;
  bool Exists(const std::string& path) override;
  rt::Status Rename(const std::string& from, const std::string& to) override;
  rt::Status Remove(const std::string& path) override;
  rt::Status SyncDir(const std::string& dir) override;
  // Folders are not modelled: every folder is there, holding the names
  // under it.
  rt::Status MakeDir(const std::string& path, bool* created) override;
  rt::Status ListDir(const std::string& dir,
                     std::vector<std::string>* names) override;

  // Faults.
  uint64_t mutations() const { return mutations_; }
  void FailAt(const Fault& fault);
  void ClearFaults() {
    faults_.clear();
    crash_at_ = 0;
  }
  // From the n-th mutating call (absolute count) on, every mutating call
  // fails with EIO and changes nothing, as if the machine stopped there.
  void CrashAt(uint64_t n) { crash_at_ = n; }
  bool crashed_calls() const { return refused_after_crash_point_ > 0; }
  void SetDiskLimit(uint64_t bytes) { disk_limit_ = bytes; }
  void SetReadOnlyFolder(bool on) { read_only_folder_ = on; }
  // As a read-only mount: every open for writing, rename and removal fails
  // with EROFS; files open for reading only.
  void SetReadOnlyMedium(bool on) { read_only_medium_ = on; }

  // Crash: see the model above. Handles from before it are dead.
  void Crash(CrashMode mode, uint32_t seed = 0);

  // Locks the file's lock for another program; ReleaseLock() gives it up.
  bool HoldLock(const std::string& path);
  void ReleaseLock(const std::string& path);

  // Test access to whole files (current bytes; SetContents is durable).
  bool Contents(const std::string& path, std::string* out) const;
  void SetContents(const std::string& path, const std::string& bytes);
  std::vector<std::string> Names() const;

  // Internal: used by the file handles.
  struct Inode;
  int Mutate(Op op, const std::string& path, bool* short_write);
  uint64_t generation() const { return generation_; }
  bool WouldExceedDisk(uint64_t grow) const;

 private:
  uint64_t mutations_ = 0;
  uint64_t crash_at_ = 0;
  uint64_t refused_after_crash_point_ = 0;
  uint64_t generation_ = 0;
  uint64_t disk_limit_ = 0;  // 0 = none
  bool read_only_folder_ = false;
  bool read_only_medium_ = false;
  struct Armed {
    Fault fault;
    uint64_t seen = 0;
    bool fired = false;
  };
  std::vector<Armed> faults_;
  std::map<std::string, std::shared_ptr<Inode>> names_;
  std::map<std::string, std::shared_ptr<Inode>> durable_names_;
};

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_FAULT_ENV_H_
