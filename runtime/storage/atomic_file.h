// Whole files written safely: under a temporary name beside the final one,
// synced, then renamed into place and the folder synced, so a reader (or a
// crash) sees either no file or the whole file under the final name, never
// a part of it. Also the few folder operations the exchange tools need.
#ifndef HINV_RUNTIME_STORAGE_ATOMIC_FILE_H_
#define HINV_RUNTIME_STORAGE_ATOMIC_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::rt {

class AtomicFile {
 public:
  // Creates a new temporary file beside path (never through a link, never
  // an existing file). The final file is not touched until Commit.
  static Status Begin(const std::string& path,
                      std::unique_ptr<AtomicFile>* out);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  Status Write(const void* bytes, size_t n);
  // Syncs, renames over the final name and syncs the folder.
  Status Commit();
  const std::string& temp_path() const { return temp_; }
  const std::string& path() const { return path_; }

 private:
  AtomicFile(int fd, std::string path, std::string temp);
  int fd_;
  std::string path_;
  std::string temp_;
  bool committed_ = false;
};

// Writes bytes to path through an AtomicFile.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);
// Reads a whole regular file; refuses one larger than limit bytes.
Status ReadWholeFile(const std::string& path, uint64_t limit, std::string* out);

// The bytes of a file read whole into memory.
class FileBytes {
 public:
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  friend Status ReadWholeFileInParts(const std::string&, uint64_t, int,
                                     FileBytes*);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};
// The same as ReadWholeFile, the parts of a large file read side by side on
// up to `threads` threads into memory that is not cleared first. A file
// that is cut short while it is read is refused.
Status ReadWholeFileInParts(const std::string& path, uint64_t limit,
                            int threads, FileBytes* out);
// Syncs a folder's entries (after a rename or a create).
Status SyncFolder(const std::string& dir);

bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
bool IsLink(const std::string& path);
// The names in a folder, sorted ("." and ".." left out).
Status ListFolder(const std::string& dir, std::vector<std::string>* names);
// The regular files below a folder, as paths relative to it, sorted.
Status ListFilesBelow(const std::string& dir, std::vector<std::string>* paths);
// Removes a file (OK when it is not there).
Status RemoveFile(const std::string& path);
// Removes a folder and everything in it (OK when it is not there).
Status RemoveTree(const std::string& path);
// Renames a file or folder; a folder may replace an empty folder.
Status RenamePath(const std::string& from, const std::string& to);
// Copies a regular file to a new file and syncs the copy.
Status CopyFileSynced(const std::string& from, const std::string& to);
// A new empty folder with a unique name beginning with prefix
// ("dir/.hinv-import-"); *made is its path.
Status MakeUniqueFolder(const std::string& prefix, std::string* made);
// The path made absolute (against the current folder), for telling the user
// where a file went.
std::string AbsolutePath(const std::string& path);
// Size and modification time of a file, 0 and 0 when it is not there: a
// cheap sign of whether a file was written since it was last looked at.
struct FileStamp {
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);
// The folder part of a path ("." when there is none).
std::string ParentFolder(const std::string& path);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_ATOMIC_FILE_H_
