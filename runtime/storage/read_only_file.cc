/*
 * Wraps a File so that reads, size, locking and mapping go to the file inside, while writes and
 * truncations come back as one fixed refusal without reaching it. The refusal carries EROFS, which
 * CannotWriteHere looks for along with the system's permission errors, so a caller can test for
 * both alike. The wrapper owns the inner file, which is destroyed with it.
 */
#include "runtime/storage/read_only_file.h"

#include <cerrno>
#include <utility>

#include "runtime/storage/data_file.h"

namespace hinv::rt {

Status ReadOnlyRefusal() {
  return Status(kSystemError, "READ ONLY: cannot be changed", EROFS);
}

// Goes by the errno alone; the status code and text play no part.
bool CannotWriteHere(const Status& s) {
  return s.sys_errno() == EROFS || s.sys_errno() == EACCES ||
         s.sys_errno() == EPERM;
}

namespace {

class ReadOnlyFile : public File {
 public:
  explicit ReadOnlyFile(std::unique_ptr<File> file) : file_(std::move(file)) {}
  Status ReadAt(uint64_t offset, size_t n, uint8_t* dst, size_t* got) override {
    return file_->ReadAt(offset, n, dst, got);
  }
  Status WriteAt(uint64_t, const uint8_t*, size_t) override {
    return ReadOnlyRefusal();
  }
  Status Sync() override { return Status::OK(); }  // nothing was written
  Status Truncate(uint64_t) override { return ReadOnlyRefusal(); }
  Status Size(uint64_t* size) override { return file_->Size(size); }
  Status TryLock() override { return file_->TryLock(); }
  const uint8_t* Map(uint64_t need, uint64_t* len) override {
    return file_->Map(need, len);
  }
  void DropMappedPages(uint64_t offset, uint64_t len) override {
    file_->DropMappedPages(offset, len);
  }
  void Renamed(const std::string& path) override { file_->Renamed(path); }

 private:
  std::unique_ptr<File> file_;
};

}  // namespace

std::unique_ptr<File> ReadOnlyView(std::unique_ptr<File> file) {
  return std::make_unique<ReadOnlyFile>(std::move(file));
}

}  // namespace hinv::rt
