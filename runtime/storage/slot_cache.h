// The two read buffers in front of a data file's slots. SlotCache keeps
// slots read for keyed access, direct-mapped by slot number; ScanWindow
// holds one large window of the file for reads in physical order. Both are
// only copies: every write through SlotStore invalidates what it touches,
// so neither ever returns bytes older than the file's.
#ifndef HINV_RUNTIME_STORAGE_SLOT_CACHE_H_
#define HINV_RUNTIME_STORAGE_SLOT_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/env.h"

namespace hinv::rt {

// A miss reads just the one slot: records in key order lie anywhere in the
// file, so larger reads would mostly bring bytes nobody asks for.
class SlotCache {
 public:
  // Up to 8192 slots in at most about 1 MiB, made when the file opens.
  void Reset(size_t slot_size);
  void Release();

  // Reads slot (at off) into out; *got is short at the end of the file.
  Status Read(File* f, uint32_t slot, uint64_t off, uint8_t* out, size_t* got);
  void Invalidate(uint32_t first, uint32_t last);
  void Clear();

 private:
  size_t slot_size_ = 0;
  size_t n_ = 0;
  std::vector<uint32_t> tags_;
  std::vector<uint8_t> bytes_;
};

// Data-file reads in physical order: one large window read at a time.
class ScanWindow {
 public:
  static constexpr size_t kWindow = 256 * 1024;

  // Reads n bytes at off, refilling the window ahead of off (dir > 0) or
  // behind it (dir < 0) on a miss; *got is short at the end of the file.
  Status Read(File* f, uint64_t off, size_t n, int dir, uint8_t* out,
              size_t* got);
  void Clear();

 private:
  uint64_t start_ = 0;
  std::vector<uint8_t> data_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_SLOT_CACHE_H_
