/*
 * Wraps POSIX calls so that new contents appear under a file's name only once they are complete,
 * and adds size-limited whole-file reads and folder helpers. An AtomicFile is used in the order
 * Begin, Write as often as needed, Commit once; destroying it before the rename has succeeded
 * discards the temporary file. Both whole-file readers open through one helper that checks the
 * file's type and size, then differ in whether they read in sequence or in parallel parts. System
 * errors come back as a Status made from errno and the path concerned.
 */
#include "runtime/storage/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/storage/env.h"

namespace hinv::rt {

namespace {

std::string RandomSuffix() {
  static std::random_device device;
  static std::mt19937_64 gen(device() ^ (uint64_t(::getpid()) << 32));
  const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The pid is read on each call, so a forked child, which inherits the generator's state, still
  // makes different names. Uniqueness is not assured here: callers create exclusively and try
  // again when the name is taken.
  std::string s = std::to_string(::getpid()) + "-";
  for (int i = 0; i < 8; ++i) s += digits[gen() % 36];
  return s;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status FromErrorCode(const std::error_code& ec, const std::string& path) {
  // On POSIX systems these filesystem errors carry errno values, so they can be passed on as such.
  return PosixError(ec.value(), path);
}

}  // namespace

std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Without this case "/x" would give an empty string. "a/b" gives "a".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // Normalizing works on the text alone: in folder /w, "a/../b" becomes "/w/b" without looking at
  // links. If the current folder cannot be found, the path is returned unchanged.
  return ec ? path : p.lexically_normal().string();
}

FileStamp StampOf(const std::string& path) {
  struct stat st;
  FileStamp stamp;
  // stat follows links, so the stamp is the target's. Any failure, not only a missing file, gives
  // the zero stamp.
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.size = int64_t(st.st_size);
  stamp.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

AtomicFile::AtomicFile(int fd, std::string path, std::string temp)
    : fd_(fd), path_(std::move(path)), temp_(std::move(temp)) {}

// Commit sets fd_ to -1 once it has closed it, so it is not closed twice here.
AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

Status AtomicFile::Begin(const std::string& path,
                         std::unique_ptr<AtomicFile>* out) {
  const std::string dir = ParentFolder(path);
  for (int attempt = 0; attempt < 16; ++attempt) {
    // In the same folder because rename cannot cross file systems. "d/a.bin" becomes
    // "d/.a.bin.tmp-" and the suffix.
    std::string temp = dir + "/." + BaseName(path) + ".tmp-" + RandomSuffix();
    int fd = ::open(temp.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      out->reset(new AtomicFile(fd, path, temp));
      return Status::OK();
    }
    // Only a taken name or an interrupted call is worth another attempt; a missing folder, for
    // instance, is reported at once.
    if (errno != EEXIST && errno != EINTR) return PosixError(errno, temp);
  }
  return PosixError(EEXIST, path);
}

Status AtomicFile::Write(const void* bytes, size_t n) {
  const char* p = static_cast<const char*>(bytes);
  // write may take only part of the bytes, so the loop goes on from where it stopped.
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return PosixError(errno, temp_);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return Status::OK();
}

Status AtomicFile::Commit() {
  // The data must be on disk before the rename; otherwise a crash could leave the final name on a
  // file whose contents were never stored.
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) return PosixError(errno, temp_);
  }
  if (::close(fd_) != 0) {
    // On Linux the descriptor is gone even when close reports an error, and its number may be
    // reused, so the destructor must not close it again.
    fd_ = -1;
    return PosixError(errno, temp_);
  }
  fd_ = -1;
  // rename replaces a link at path by the file; it never writes through it.
  if (::rename(temp_.c_str(), path_.c_str()) != 0)
    return PosixError(errno, path_);
  // Set before the folder is synced: if that sync fails, an error is returned although the new
  // file is already in place.
  committed_ = true;
  return SyncFolder(ParentFolder(path_));
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
  std::unique_ptr<AtomicFile> file;
  Status s = AtomicFile::Begin(path, &file);
  if (s.ok()) s = file->Write(bytes.data(), bytes.size());
  if (s.ok()) s = file->Commit();
  return s;
}

namespace {

// Opens path for reading when it is a regular file of at most limit bytes;
// *fd and *size on success.
Status OpenWholeFile(const std::string& path, uint64_t limit, int* fd,
                     size_t* size) {
  *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (*fd < 0) return PosixError(errno, path);
  struct stat st;
  int err = 0;
  // Asks the open descriptor, not the path, so the file checked is the one read even if the path
  // is replaced meanwhile.
  if (::fstat(*fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;
  else if (uint64_t(st.st_size) > limit)
    err = EFBIG;
  if (err != 0) {
    ::close(*fd);
    *fd = -1;
    return PosixError(err, path);
  }
  *size = size_t(st.st_size);
  return Status::OK();
}

}  // namespace

Status ReadWholeFile(const std::string& path, uint64_t limit,
                     std::string* out) {
  int fd = -1;
  size_t file_size = 0;
  Status opened = OpenWholeFile(path, limit, &fd, &file_size);
  if (!opened.ok()) return opened;
  // Cleared only after a successful open, so a refused file leaves *out as it was.
  out->clear();
  out->reserve(file_size);
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Saved because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return PosixError(err, path);
    }
    if (r == 0) break;
    // The file may have grown since its size was checked, so the limit is held against the bytes
    // really read.
    if (out->size() + size_t(r) > limit) {
      ::close(fd);
      return PosixError(EFBIG, path);
    }
    out->append(buf, size_t(r));
  }
  ::close(fd);
  return Status::OK();
}

Status ReadWholeFileInParts(const std::string& path, uint64_t limit,
                            int threads, FileBytes* out) {
  int fd = -1;
  size_t file_size = 0;
  Status opened = OpenWholeFile(path, limit, &fd, &file_size);
  if (!opened.ok()) return opened;
  const size_t size = file_size;
  // At least one byte is allocated, so an empty file still has a valid data pointer.
  out->data_.reset(new char[std::max<size_t>(size, 1)]);
  out->size_ = size;
  // Parts of at least 8 MiB, each read to its end.
  constexpr size_t kLeast = size_t{8} << 20;
  // 20 MiB gives two parts, anything under 16 MiB just one. threads must be at least 1, as clamp
  // needs its lower bound not above its upper.
  const size_t parts = std::clamp<size_t>(size / kLeast, 1, size_t(threads));
  std::vector<int> errors(parts, 0);
  // Each part ends where the next begins: 10 bytes in 3 parts are 0-3, 3-6 and 6-10. pread takes
  // its own offset and leaves the shared file position alone, and each part writes only its own
  // range and its own errors slot, so no lock is needed.
  auto read_part = [&](size_t k) {
    size_t at = size * k / parts;
    const size_t end = size * (k + 1) / parts;
    while (at < end) {
      const ssize_t r = ::pread(fd, out->data_.get() + at, end - at, off_t(at));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        // A read of zero bytes before the part's end means the file has shrunk.
        errors[k] = r < 0 ? errno : EIO;
        return;
      }
      at += size_t(r);
    }
  };
  std::vector<std::thread> readers;
  for (size_t k = 1; k < parts; ++k) readers.emplace_back(read_part, k);
  // The calling thread reads the first part itself, so a small file starts no thread.
  read_part(0);
  for (std::thread& t : readers) t.join();
  ::close(fd);
  for (int err : errors)
    if (err != 0) {
      out->data_.reset();
      out->size_ = 0;
      return err == EIO
                 ? Status(kSystemError, path + ": cut short while it was read")
                 : PosixError(err, path);
    }
  return Status::OK();
}

Status SyncFolder(const std::string& dir) {
  return Env::Default()->SyncDir(dir);
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is missing still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Status ListFolder(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return PosixError(errno, dir);
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  ::closedir(d);
  // readdir gives no particular order; sorting makes the result repeatable.
  std::sort(names->begin(), names->end());
  return Status::OK();
}

Status ListFilesBelow(const std::string& dir, std::vector<std::string>* paths) {
  paths->clear();
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(dir, ec), end;
  if (ec) return FromErrorCode(ec, dir);
  for (; it != end; it.increment(ec)) {
    if (ec) return FromErrorCode(ec, dir);
    // is_regular_file follows links, so links to files have to be ruled out separately.
    if (it->is_regular_file(ec) && !it->is_symlink(ec))
      paths->push_back(std::filesystem::relative(it->path(), dir, ec).string());
  }
  std::sort(paths->begin(), paths->end());
  return Status::OK();
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return PosixError(errno, path);
  return Status::OK();
}

Status RemoveTree(const std::string& path) {
  std::error_code ec;
  // A link is removed itself, not what it points to.
  std::filesystem::remove_all(path, ec);
  if (ec) return FromErrorCode(ec, path);
  return Status::OK();
}

Status RenamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return PosixError(errno, to);
  return Status::OK();
}

// Writes directly under the final name, which must not exist yet. The contents pass through memory
// whole, and a failure midway leaves the partial copy in place.
Status CopyFileSynced(const std::string& from, const std::string& to) {
  std::string bytes;
  Status s = ReadWholeFile(from, uint64_t{1} << 40, &bytes);
  if (!s.ok()) return s;
  int fd = ::open(to.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return PosixError(errno, to);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      int err = errno;
      ::close(fd);
      return PosixError(err, to);
    }
    done += size_t(w);
  }
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  return rc == 0 ? Status::OK() : PosixError(err, to);
}

Status MakeUniqueFolder(const std::string& prefix, std::string* made) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = prefix + RandomSuffix();
    // mkdir fails when anything already has the name, so success means the folder is new.
    if (::mkdir(path.c_str(), 0755) == 0) {
      *made = path;
      return Status::OK();
    }
    if (errno != EEXIST) return PosixError(errno, path);
  }
  return PosixError(EEXIST, prefix);
}

}  // namespace hinv::rt
