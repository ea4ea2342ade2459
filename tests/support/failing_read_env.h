// FailingReadEnv: the real file system behind the Env seam, where one read
// of a file whose name ends in an armed text fails with EIO, for
// tests of how a walk over a file that cannot be read is reported.
#ifndef HINV_TESTS_SUPPORT_FAILING_READ_ENV_H_
#define HINV_TESTS_SUPPORT_FAILING_READ_ENV_H_

#include <memory>
#include <string>
#include <vector>

#include "runtime/storage/env.h"

namespace hinv::testing {

class FailingReadEnv : public rt::Env {
 public:
  // The after-th read from now (1: the next) of a file whose path ends in
  // name_end fails, and so do the times - 1 reads of it that follow; the
  // reads before and after them succeed.
  void FailRead(std::string name_end, int after = 1, int times = 1) {
    name_end_ = std::move(name_end);
    reads_left_ = after;
    failures_left_ = times;
  }

  // Counts the reads of files whose path ends in name_end from now on.
  void CountReads(std::string name_end) {
    counted_end_ = std::move(name_end);
    counted_ = 0;
  }
  int counted() const { return counted_; }

  rt::Status Open(const std::string& path, rt::OpenMode mode,
                  std::unique_ptr<rt::File>* out) override;
  bool Exists(const std::string& path) override;
  rt::Status Rename(const std::string& from, const std::string& to) override;
  rt::Status Remove(const std::string& path) override;
  rt::Status SyncDir(const std::string& dir) override;
  rt::Status MakeDir(const std::string& path, bool* created) override;
  rt::Status ListDir(const std::string& dir,
                     std::vector<std::string>* names) override;
  rt::FileKind KindOf(const std::string& path) override;
  rt::Status LockFolder(const std::string& dir,
                        std::unique_ptr<rt::File>* lock) override;

  // Internal: true for the armed file's failing reads.
  bool TakeFault(const std::string& path);

 private:
  std::string name_end_;
  int reads_left_ = 0;
  int failures_left_ = 0;
  std::string counted_end_;
  int counted_ = 0;
};

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_FAILING_READ_ENV_H_
