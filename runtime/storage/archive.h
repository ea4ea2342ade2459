// Tar archives compressed with zstd (.tar.zst) or gzip (.tar.gz), through
// libarchive. Only regular files are written or read back; the archive is
// written under a temporary name and renamed into place when whole, and
// ends in a seal (the SHA-256 of all its other bytes) that reading checks.
#ifndef HINV_RUNTIME_STORAGE_ARCHIVE_H_
#define HINV_RUNTIME_STORAGE_ARCHIVE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::rt {

struct ArchiveEntry {
  std::string name;   // relative path inside the archive
  std::string bytes;  // the file's contents
};

enum class ArchiveKind { kTarZstd, kTarGzip };

// The kind named by the path's ending; false for any other ending.
bool ArchiveKindOf(const std::string& path, ArchiveKind* kind);

// Called while writing with the bytes written so far and the total.
using ArchiveProgress = std::function<void(uint64_t done, uint64_t total)>;

// Writes the entries (stamped with mtime, seconds since 1970) to path.
Status WriteArchive(const std::string& path,
                    const std::vector<ArchiveEntry>& entries, int64_t mtime,
                    const ArchiveProgress& progress = nullptr);

// Reads every entry of the archive at path. Refuses an archive whose seal
// is missing or does not match (damaged, cut short, foreign), holds anything but regular files, a name that is
// absolute or climbs with "..", or more than limit bytes in all.
Status ReadArchive(const std::string& path, uint64_t limit,
                   std::vector<ArchiveEntry>* entries);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_ARCHIVE_H_
