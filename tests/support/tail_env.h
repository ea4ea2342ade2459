// TailEnv: an Env in front of a FaultEnv that remembers, per file name, how
// long the file was at its last sync and how long it is now. After a crash,
// GarbageTails() gives each file that had grown without a sync a tail of
// random bytes over part of the unsynced growth: the length reached the
// disk, the data did not (the garbage-tail damage of delayed allocation).
#ifndef HINV_TESTS_SUPPORT_TAIL_ENV_H_
#define HINV_TESTS_SUPPORT_TAIL_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/storage/env.h"
#include "tests/support/fault_env.h"

namespace hinv::testing {

class TailEnv : public rt::Env {
 public:
  explicit TailEnv(FaultEnv* inner) : inner_(inner) {}

  rt::Status Open(const std::string& path, rt::OpenMode mode,
                  std::unique_ptr<rt::File>* out) override;
  bool Exists(const std::string& path) override { return inner_->Exists(path); }
  rt::Status Rename(const std::string& from, const std::string& to) override;
  rt::Status Remove(const std::string& path) override;
  rt::Status SyncDir(const std::string& dir) override {
    return inner_->SyncDir(dir);
  }
  rt::Status MakeDir(const std::string& path, bool* created) override {
    return inner_->MakeDir(path, created);
  }
  rt::Status ListDir(const std::string& dir,
                     std::vector<std::string>* names) override {
    return inner_->ListDir(dir, names);
  }
  rt::FileKind KindOf(const std::string& path) override {
    return inner_->KindOf(path);
  }

  // Call after inner->Crash(); returns how many files got a tail.
  int GarbageTails(std::mt19937* rng);
  // Forgets every file (after a crash, or a fresh start).
  void Reset() { files_.clear(); }

  struct Track {
    uint64_t synced = 0;
    uint64_t size = 0;
  };

 private:
  FaultEnv* inner_;
  std::map<std::string, std::shared_ptr<Track>> files_;
};

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_TAIL_ENV_H_
