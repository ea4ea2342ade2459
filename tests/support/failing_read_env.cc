/*
 * Passes file calls through to the default environment and makes chosen reads fail. Open wraps the
 * real handle in a FailingReadFile, whose ReadAt asks the environment's TakeFault before it reads;
 * the counters live in the environment, so several handles share them. The environment must
 * outlive the handles, which keep a plain pointer to it.
 */
#include "tests/support/failing_read_env.h"

#include <cerrno>
#include <utility>

namespace hinv::testing {
namespace {

class FailingReadFile : public rt::File {
 public:
  FailingReadFile(FailingReadEnv* env, std::string path,
                  std::unique_ptr<rt::File> real)
      : env_(env), path_(std::move(path)), real_(std::move(real)) {}
  rt::Status ReadAt(uint64_t offset, size_t n, uint8_t* dst,
                    size_t* got) override {
    // A failing read returns before the real one, leaving dst and *got as they were.
    if (env_->TakeFault(path_)) return rt::PosixError(EIO, path_);
    return real_->ReadAt(offset, n, dst, got);
  }
  rt::Status WriteAt(uint64_t offset, const uint8_t* src, size_t n) override {
    return real_->WriteAt(offset, src, n);
  }
  rt::Status Sync() override { return real_->Sync(); }
  rt::Status Truncate(uint64_t size) override { return real_->Truncate(size); }
  rt::Status Size(uint64_t* size) override { return real_->Size(size); }
  rt::Status TryLock() override { return real_->TryLock(); }
  void Renamed(const std::string& path) override {
    // Matching goes by the current name, so a renamed file can start or stop matching the armed
    // ending.
    path_ = path;
    real_->Renamed(path);
  }
  // No mapping: every read goes through ReadAt, where the fault is.

 private:
  FailingReadEnv* env_;
  std::string path_;
  std::unique_ptr<rt::File> real_;
};

}  // namespace

rt::Status FailingReadEnv::Open(const std::string& path, rt::OpenMode mode,
                                std::unique_ptr<rt::File>* out) {
  std::unique_ptr<rt::File> file;
  rt::Status s = rt::Env::Default()->Open(path, mode, &file);
  if (s.ok()) {
    *out = std::make_unique<FailingReadFile>(this, path, std::move(file));
  }
  return s;
}

bool FailingReadEnv::Exists(const std::string& path) {
  return rt::Env::Default()->Exists(path);
}

rt::Status FailingReadEnv::Rename(const std::string& from,
                                  const std::string& to) {
  return rt::Env::Default()->Rename(from, to);
}

rt::Status FailingReadEnv::Remove(const std::string& path) {
  return rt::Env::Default()->Remove(path);
}

rt::Status FailingReadEnv::SyncDir(const std::string& dir) {
  return rt::Env::Default()->SyncDir(dir);
}

rt::Status FailingReadEnv::MakeDir(const std::string& path, bool* created) {
  return rt::Env::Default()->MakeDir(path, created);
}

rt::Status FailingReadEnv::ListDir(const std::string& dir,
                                   std::vector<std::string>* names) {
  return rt::Env::Default()->ListDir(dir, names);
}

rt::FileKind FailingReadEnv::KindOf(const std::string& path) {
  return rt::Env::Default()->KindOf(path);
}

rt::Status FailingReadEnv::LockFolder(const std::string& dir,
                                      std::unique_ptr<rt::File>* lock) {
  return rt::Env::Default()->LockFolder(dir, lock);
}

bool FailingReadEnv::TakeFault(const std::string& path) {
  // Counting comes first, so a read that is then made to fail is counted too.
  if (!counted_end_.empty() && path.ends_with(counted_end_)) ++counted_;
  if (name_end_.empty() || !path.ends_with(name_end_)) return false;
  // With after 3 and times 2, reads_left_ goes 2, 1, 0, -1: the first two matching reads pass, the
  // third and fourth fail.
  if (--reads_left_ > 0) return false;
  // An empty name_end_ is the disarmed state; without clearing it every later matching read would
  // fail as well.
  if (--failures_left_ <= 0) name_end_.clear();
  return true;
}

}  // namespace hinv::testing
