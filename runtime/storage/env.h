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
  // Starts writing what was written so far towards the disk and returns at
  // once: a hint, durable only after Sync. A write does its work in memory
  // meanwhile (the keys), so the two overlap instead of adding up.
  virtual void StartSync() {}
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
  // Gives back the view's page-table entries over [offset, offset + len)
  // (to the end of the view when len runs past it): the bytes stay in the
  // kernel's page cache and the view stays valid, so the next read there
  // maps them again (a minor fault) and sees the same bytes. What the
  // program holds resident shrinks by the pages dropped. Nothing to do
  // without a view.
  virtual void DropMappedPages(uint64_t offset, uint64_t len) {}
  // Tells the handle that its file now has the name path (the caller
  // renamed it), so that the errors it reports from now on name the file
  // as it is called, not a name that is gone.
  virtual void Renamed(const std::string& path) {}
};

// Every Open refuses a name that is a symbolic link (ELOOP) and anything but
// a regular file (45 with the reason): HINV never writes through a link it
// did not make, and never waits on a FIFO or a device.
enum class OpenMode {
  kReadWrite,        // existing file
  kReadOnly,         // existing file
  kCreateExclusive,  // new file; fails if the name exists, even as a link
  kCreateTruncate,   // new or emptied file
};

// What a name in a folder is, the name itself (links not followed).
enum class FileKind {
  kMissing,
  kRegular,
  kLink,
  kFifo,
  kDevice,
  kFolder,
  kOther
};
// Why a name of that kind cannot be one of HINV's files: "is a symbolic
// link", "is a FIFO", ...
std::string KindReason(FileKind kind);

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

  // What the name at path is. The default, for Envs that hold only regular
  // files: Exists.
  virtual FileKind KindOf(const std::string& path) {
    return Exists(path) ? FileKind::kRegular : FileKind::kMissing;
  }
  // An exclusive lock on the folder dir, held while *lock lives: made or
  // opened as the lock file HINV.LCK in it, never written; in a folder that
  // cannot be written and has no lock file, the folder itself. Fails with
  // errno EWOULDBLOCK when another program holds it; *lock stays empty
  // where the folder offers none. The default takes none: Envs that model
  // one program alone need none.
  virtual Status LockFolder(const std::string& dir,
                            std::unique_ptr<File>* lock) {
    lock->reset();
    return Status::OK();
  }
};

// Makes the file at path new: whatever has that name (a leftover of a
// crash, a planted link) is removed first, never opened, then the file is
// created exclusively, so nothing but a file made here is ever written.
Status CreateFresh(Env* env, const std::string& path,
                   std::unique_ptr<File>* out);

// "strerror(err): path" as a kSystemError status.
Status PosixError(int err, const std::string& path);
// "Invalid Data File: " + KindReason(kind), a kInvalidFile status.
Status NotRegularFile(FileKind kind);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_ENV_H_
