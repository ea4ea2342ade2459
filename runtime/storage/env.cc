/*
 * Implements the file-system seam with POSIX calls: an env that opens, names, lists and locks, and
 * a file object that owns one descriptor and at most one mapped view. Opens of data files and of
 * the lock file go through one helper that works on the folder's descriptor and keeps only regular
 * files, reporting a refusal either through errno or through the kind it found. Failures become
 * statuses that carry the errno and the path, so callers can tell a lock held elsewhere from other
 * errors.
 */
#include "runtime/storage/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace hinv::rt {

// Takes err as an argument instead of reading errno, so that a caller can save the value before a
// cleanup call such as close changes it.
Status PosixError(int err, const std::string& path) {
  return Status(kSystemError, std::string(std::strerror(err)) + ": " + path,
                err);
}

std::string KindReason(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing:
      return "does not exist";
    case FileKind::kRegular:
      return "is a file";
    case FileKind::kLink:
      return "is a symbolic link";
    case FileKind::kFifo:
      return "is a FIFO";
    case FileKind::kDevice:
      return "is a device";
    case FileKind::kFolder:
      return "is a folder";
    case FileKind::kOther:
      break;
  }
  return "is not a regular file";
}

Status NotRegularFile(FileKind kind) {
  return Status(kInvalidFile, "Invalid Data File: " + KindReason(kind));
}

// KindOf looks at the name itself, so even a link whose target is gone is found and removed. A
// folder there makes Remove fail, and that status is returned. If the name is taken again before
// the open, the exclusive mode fails instead of using what appeared.
Status CreateFresh(Env* env, const std::string& path,
                   std::unique_ptr<File>* out) {
  if (env->KindOf(path) != FileKind::kMissing) {
    Status s = env->Remove(path);
    if (!s.ok()) return s;
  }
  return env->Open(path, OpenMode::kCreateExclusive, out);
}

namespace {

// kLink can only come from a mode read by lstat; fstat on an open descriptor describes the file
// reached.
FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISLNK(mode)) return FileKind::kLink;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  return FileKind::kOther;
}

// The folder and the last name of path: "dir/NAME.DAT" -> "dir", "NAME.DAT".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  // A bare "NAME.DAT" gives "." and "NAME.DAT"; "/NAME.DAT" gives "/" and "NAME.DAT", since
  // cutting at slash 0 would leave an empty folder name.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// Opens the last name of path in its folder (openat), never following a
// link there, never waiting on a FIFO or device; only a regular file is
// kept. -1 with errno, or with *kind naming what was found.
int OpenInFolder(const std::string& path, int flags, FileKind* kind) {
  *kind = FileKind::kRegular;
  auto [dir, name] = SplitPath(path);
  int dfd;
  do {
    // Links in the folder part of the path are followed as usual; only the last name is guarded,
    // by the openat below.
    dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dfd < 0 && errno == EINTR);
  if (dfd < 0) return -1;
  int fd;
  do {
    // With O_NOFOLLOW a link fails here with ELOOP and *kind stays kRegular, so the caller reports
    // the errno. O_NONBLOCK lets the open of a FIFO return without a peer, and is taken off again
    // once the file is accepted. The mode 0644 counts only when flags hold O_CREAT.
    fd = ::openat(dfd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  // Saved because closing the folder may overwrite errno.
  int err = errno;
  ::close(dfd);
  if (fd < 0) {
    errno = err;
    return -1;
  }
  struct stat st;
  // The check is made on the open descriptor, not on the path, so the file checked is the file
  // used even if the name is changed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *kind = KindOfMode(st.st_mode);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void Renamed(const std::string& path) override { path_ = path; }
  ~PosixFile() override {
    if (map_) ::munmap(map_, map_len_);
    ::close(fd_);
  }

  Status ReadAt(uint64_t offset, size_t n, uint8_t* dst, size_t* got) override {
    size_t done = 0;
    while (done < n) {
      // pread may return fewer bytes than asked, so the loop goes on from done until n bytes are
      // in or the file ends.
      ssize_t r = ::pread(fd_, dst + done, n - done, offset + done);
      if (r < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return PosixError(errno, path_);
      }
      // End of file is not an error: the result is OK with *got below n.
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return Status::OK();
  }

  Status WriteAt(uint64_t offset, const uint8_t* src, size_t n) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, src + done, n - done, offset + done);
      if (r < 0) {
        if (errno == EINTR) continue;
        return PosixError(errno, path_);
      }
      // A write that makes no progress is reported as a full disk; going round again could loop
      // forever.
      if (r == 0) return PosixError(ENOSPC, path_);
      done += static_cast<size_t>(r);
    }
    return Status::OK();
  }

  Status Sync() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return PosixError(errno, path_);
    }
    return Status::OK();
  }

  // Only starts the write-back of the dirty pages: no wait, no flush of the
  // disk's cache, no metadata. Sync still does all of it.
  void StartSync() override {
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  Status Truncate(uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
      return PosixError(errno, path_);
    return Status::OK();
  }

  Status Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return PosixError(errno, path_);
    *size = static_cast<uint64_t>(st.st_size);
    return Status::OK();
  }

  // Mapped with room to grow, so that appends rarely remap.
  const uint8_t* Map(uint64_t need, uint64_t* len) override {
    *len = 0;
    if (need == 0) return nullptr;
    if (map_ && need <= map_len_) {
      *len = map_len_;
      return static_cast<const uint8_t*>(map_);
    }
    // Pointers handed out earlier die here. If the new mapping fails, the fields already say there
    // is no view, and the caller falls back to ReadAt.
    if (map_) ::munmap(map_, map_len_);
    map_ = nullptr;
    map_len_ = 0;
    constexpr uint64_t kSlack = 64u << 20;
    // A need of 100 MiB maps 100 + 50 + 64 = 214 MiB, so the view is replaced only when need
    // passes 214 MiB.
    uint64_t want = need + need / 2 + kSlack;
    void* p = ::mmap(nullptr, want, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return nullptr;
    // Reads through the view are scattered: no read-ahead, no fault-around.
    ::madvise(p, want, MADV_RANDOM);
    map_ = p;
    map_len_ = want;
    *len = want;
    return static_cast<const uint8_t*>(p);
  }

  void DropMappedPages(uint64_t offset, uint64_t len) override {
    if (map_ == nullptr || offset >= map_len_) return;
    static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start. With 4096-byte pages, offset 5000 and len 100 give from
    // 4096 and end 5100, so the whole page around the range is dropped.
    const uint64_t from = offset / page * page;
    // Compared by subtraction so that a huge len cannot overflow offset + len; the check above
    // ensures offset is below map_len_.
    const uint64_t end = len > map_len_ - offset ? map_len_ : offset + len;
    // A read-only shared view: dropping its entries loses nothing.
    ::madvise(static_cast<uint8_t*>(map_) + from, end - from, MADV_DONTNEED);
  }

  Status TryLock() override {
    // The lock belongs to this open of the file, so a second open conflicts even within one
    // program. It goes when the destructor closes the descriptor.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return PosixError(errno, path_);
    }
    return Status::OK();
  }

 private:
  int fd_;
  std::string path_;
  void* map_ = nullptr;
  uint64_t map_len_ = 0;
};

class PosixEnv : public Env {
 public:
  Status Open(const std::string& path, OpenMode mode,
              std::unique_ptr<File>* out) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::kReadOnly:
        flags |= O_RDONLY;
        break;
      case OpenMode::kCreateExclusive:
        flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
      case OpenMode::kCreateTruncate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    FileKind kind;
    int fd = OpenInFolder(path, flags, &kind);
    // The kind is tested first because errno does not describe a refusal of this sort.
    if (fd < 0 && kind != FileKind::kRegular) return NotRegularFile(kind);
    if (fd < 0) return PosixError(errno, path);
    *out = std::make_unique<PosixFile>(fd, path);
    return Status::OK();
  }

  bool Exists(const std::string& path) override {
    return KindOf(path) != FileKind::kMissing;
  }

  FileKind KindOf(const std::string& path) override {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    if (::lstat(path.c_str(), &st) != 0) return FileKind::kMissing;
    return KindOfMode(st.st_mode);
  }

  Status LockFolder(const std::string& dir,
                    std::unique_ptr<File>* lock) override {
    lock->reset();
    std::string path = (dir.empty() ? std::string(".") : dir) + "/HINV.LCK";
    FileKind kind;
    int fd = OpenInFolder(path, O_RDWR | O_CREAT | O_CLOEXEC, &kind);
    // A folder that cannot be written may still hold the lock file: a lock
    // needs no write access.
    if (fd < 0 && kind == FileKind::kRegular &&
        (errno == EROFS || errno == EACCES || errno == EPERM))
      fd = OpenInFolder(path, O_RDONLY | O_CLOEXEC, &kind);
    if (fd < 0 && kind != FileKind::kRegular) {
      Status s = NotRegularFile(kind);
      // The path is added because NotRegularFile names only the kind.
      return Status(s.code(), s.text() + ": " + path);
    }
    if (fd < 0) {
      if (errno != ENOENT && errno != EROFS && errno != EACCES &&
          errno != EPERM)
        return PosixError(errno, path);
      // A folder that cannot be written and holds no lock file: the folder
      // itself is locked, so that two programs reading it still meet.
      fd = ::open(dir.empty() ? "." : dir.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return Status::OK();  // no lock to be had here
    }
    // The object owns the descriptor from here, so a failed TryLock closes it on return and *lock
    // stays empty.
    auto file = std::make_unique<PosixFile>(fd, path);
    Status s = file->TryLock();
    if (!s.ok()) return s;
    *lock = std::move(file);
    return Status::OK();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return PosixError(errno, to);
    return Status::OK();
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return PosixError(errno, path);
    return Status::OK();
  }

  Status SyncDir(const std::string& dir) override {
    int fd = ::open(dir.empty() ? "." : dir.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return PosixError(errno, dir);
    int rc;
    do {
      rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    int err = errno;
    ::close(fd);
    if (rc != 0) return PosixError(err, dir);
    return Status::OK();
  }

  Status MakeDir(const std::string& path, bool* created) override {
    *created = ::mkdir(path.c_str(), 0755) == 0;
    // EEXIST is only half an answer: the lstat below decides whether the name is a real folder,
    // and a link to one ends in ENOTDIR.
    if (!*created && errno != EEXIST) return PosixError(errno, path);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return PosixError(errno, path);
    if (!S_ISDIR(st.st_mode)) return PosixError(ENOTDIR, path);
    return Status::OK();
  }

  Status ListDir(const std::string& dir,
                 std::vector<std::string>* names) override {
    names->clear();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      if (errno == ENOENT) return Status::OK();
      return PosixError(errno, dir);
    }
    while (const struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(d);
    return Status::OK();
  }
};

}  // namespace

Env* Env::Default() {
  static PosixEnv* env = new PosixEnv;  // never destroyed: used at exit
  return env;
}

}  // namespace hinv::rt
