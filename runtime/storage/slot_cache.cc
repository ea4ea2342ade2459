/*
 * Answers slot reads from memory where it can and goes to the file on a miss. The cache keeps one
 * slot per index with a tag naming it, and the window keeps one contiguous stretch of file. Reset
 * must come before the cache's first Read, which divides by n_.
 */
#include "runtime/storage/slot_cache.h"

#include <algorithm>
#include <cstring>

#include "runtime/storage/data_layout.h"

namespace hinv::rt {

void SlotCache::Reset(size_t slot_size) {
  slot_size_ = slot_size;
  // 200-byte slots give 1048576 / 200 = 5242 entries.
  n_ = std::clamp<size_t>((1u << 20) / slot_size, 256, 8192);
  // Tag 0 marks an empty entry, so callers must not ask for slot 0.
  tags_.assign(n_, 0);
  bytes_.assign(n_ * slot_size, 0);
}

void SlotCache::Release() {
  n_ = 0;
  std::vector<uint32_t>().swap(tags_);
  std::vector<uint8_t>().swap(bytes_);
}

Status SlotCache::Read(File* f, uint32_t slot, uint64_t off, uint8_t* out,
                       size_t* got) {
  size_t i = slot % n_;
  uint8_t* cached = bytes_.data() + i * slot_size_;
  if (tags_[i] == slot) {
    std::memcpy(out, cached, slot_size_);
    *got = slot_size_;
    return Status::OK();
  }
  Status s = f->ReadAt(off, slot_size_, out, got);
  // A short read is not cached, since a hit reports a full slot.
  if (s.ok() && *got == slot_size_) {
    std::memcpy(cached, out, slot_size_);
    tags_[i] = slot;
  }
  return s;
}

void SlotCache::Invalidate(uint32_t first, uint32_t last) {
  for (uint32_t s = first; s <= last && s - first < n_; ++s)
    if (tags_[s % n_] == s) tags_[s % n_] = 0;
}

void SlotCache::Clear() { std::fill(tags_.begin(), tags_.end(), 0); }

Status ScanWindow::Read(File* f, uint64_t off, size_t n, int dir, uint8_t* out,
                        size_t* got) {
  if (off < start_ || off + n > start_ + data_.size()) {
    uint64_t from = off;
    if (dir < 0 && off + n > kWindow) from = off + n - kWindow;
    if (from < kDataHeaderSize) from = kDataHeaderSize;
    data_.resize(std::max(kWindow, n));
    size_t read = 0;
    Status s = f->ReadAt(from, data_.size(), data_.data(), &read);
    // The buffer may be partly overwritten while start_ is still the old one, so nothing of it may
    // be served.
    if (!s.ok()) {
      Clear();
      return s;
    }
    data_.resize(read);
    start_ = from;
  }
  if (off < start_ || off >= start_ + data_.size()) {
    *got = 0;
    return Status::OK();
  }
  *got = std::min<size_t>(n, start_ + data_.size() - off);
  std::memcpy(out, data_.data() + (off - start_), *got);
  return Status::OK();
}

void ScanWindow::Clear() {
  data_.clear();
  start_ = 0;
}

}  // namespace hinv::rt
