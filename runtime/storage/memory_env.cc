/*
 * Keeps each file as a string held by a shared pointer, in a map from path to contents. Opening a
 * path hands out a File that shares that string, so handles on the same string see each other's
 * writes. Removing a path drops only the map's reference, and a handle still open goes on working
 * on its bytes.
 */
#include "runtime/storage/memory_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hinv::rt {

namespace {

class MemoryFile : public File {
 public:
  explicit MemoryFile(std::shared_ptr<std::string> bytes)
      : bytes_(std::move(bytes)) {}

  // A read that meets the end is short, not an error: with 10 bytes held, 5 asked for at offset 8
  // give 2, and at offset 10 or beyond 0.
  Status ReadAt(uint64_t offset, size_t n, uint8_t* dst, size_t* got) override {
    *got = 0;
    if (offset >= bytes_->size()) return Status::OK();
    *got = std::min<uint64_t>(n, bytes_->size() - offset);
    std::memcpy(dst, bytes_->data() + offset, *got);
    return Status::OK();
  }
  Status WriteAt(uint64_t offset, const uint8_t* src, size_t n) override {
    // Grown before the copy, any gap filled with zeros: 4 bytes written at offset 12 of a 10-byte
    // file make it 16 long.
    if (bytes_->size() < offset + n) bytes_->resize(offset + n);
    std::memcpy(bytes_->data() + offset, src, n);
    return Status::OK();
  }
  Status Sync() override { return Status::OK(); }
  Status Truncate(uint64_t size) override {
    bytes_->resize(size);
    return Status::OK();
  }
  Status Size(uint64_t* size) override {
    *size = bytes_->size();
    return Status::OK();
  }
  Status TryLock() override { return Status::OK(); }

 private:
  std::shared_ptr<std::string> bytes_;
};

}  // namespace

void MemoryEnv::Put(const std::string& path, std::string bytes) {
  files_[path] = std::make_shared<std::string>(std::move(bytes));
}

Status MemoryEnv::Open(const std::string& path, OpenMode mode,
                       std::unique_ptr<File>* out) {
  auto it = files_.find(path);
  switch (mode) {
    case OpenMode::kReadWrite:
    case OpenMode::kReadOnly:
      if (it == files_.end()) return PosixError(ENOENT, path);
      break;
    case OpenMode::kCreateExclusive:
      if (it != files_.end()) return PosixError(EEXIST, path);
      it = files_.emplace(path, std::make_shared<std::string>()).first;
      break;
    case OpenMode::kCreateTruncate:
      // A new string, not the old one emptied: handles opened earlier keep the former contents.
      files_[path] = std::make_shared<std::string>();
      it = files_.find(path);
      break;
  }
  *out = std::make_unique<MemoryFile>(it->second);
  return Status::OK();
}

bool MemoryEnv::Exists(const std::string& path) {
  return files_.count(path) != 0;
}

Status MemoryEnv::Rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return PosixError(ENOENT, from);
  files_[to] = it->second;
  files_.erase(from);
  return Status::OK();
}

Status MemoryEnv::Remove(const std::string& path) {
  if (files_.erase(path) == 0) return PosixError(ENOENT, path);
  return Status::OK();
}

}  // namespace hinv::rt
