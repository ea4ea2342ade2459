// The file-system seam. Every file access of the storage engine goes through
// an Env, so tests can swap in one that injects I/O errors and simulated
// crashes. Env::Default() is the POSIX implementation.
#ifndef HINV_RUNTIME_STORAGE_ENV_H_
#define HINV_RUNTIME_STORAGE_ENV_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::rt {

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset; *got is less than n only at end of file.
  virtual Status ReadAt(uint64_t offset, size_t n, uint8_t* dst,
                        size_t* got) = 0;
  virtual Status WriteAt(uint64_t offset, const uint8_t* src, size_t n) = 0;
  virtual Status Sync() = 0;  // fdatasync
  virtual Status Truncate(uint64_t size) = 0;
  virtual Status Size(uint64_t* size) = 0;
  // Exclusive advisory lock (flock), not waiting. Fails with errno
  // EWOULDBLOCK when another program holds it.
  virtual Status TryLock() = 0;
  // A read-only view of the file's bytes for reading without a system call,
  // covering at least the first `need` bytes (which must exist), or nullptr
  // when there is none: the caller then uses ReadAt. *len is the length
  // mapped (may pass the end of the file: read only bytes that exist). The
  // view stays valid until the next Map call or the file is destroyed, and
  // shows every write made through WriteAt. Envs that model faults or
  // crashes have none, so that every read goes through them.
  virtual const uint8_t* Map(uint64_t need, uint64_t* len) {
    *len = 0;
    return nullptr;
  }
};

enum class OpenMode {
  kReadWrite,        // existing file
  kReadOnly,         // existing file
  kCreateExclusive,  // new file; fails if it exists
  kCreateTruncate,   // new or emptied file
};

class Env {
 public:
  virtual ~Env() = default;
  static Env* Default();

  virtual Status Open(const std::string& path, OpenMode mode,
                      std::unique_ptr<File>* out) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  virtual Status Remove(const std::string& path) = 0;
  virtual Status SyncDir(const std::string& dir) = 0;
  // Creates a folder unless it is there; *created says whether it was made.
  // A name taken by anything but a folder (a link to one included) fails.
  // Envs without folders of their own answer as if it were there.
  virtual Status MakeDir(const std::string& path, bool* created) {
    *created = false;
    return Status::OK();
  }
  // The names in a folder, without "." and ".."; a missing folder has none.
  virtual Status ListDir(const std::string& dir,
                         std::vector<std::string>* names) {
    names->clear();
    return Status::OK();
  }
};

// "strerror(err): path" as a kSystemError status.
Status PosixError(int err, const std::string& path);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_ENV_H_
