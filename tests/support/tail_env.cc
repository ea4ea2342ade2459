/*
 * Wraps the files of another Env to keep two lengths for each name: the current one and the one
 * covered by the last good sync. Handles share a Track with the map, so writes, syncs and
 * truncations show up there at once. After the inner Env has crashed, GarbageTails compares those
 * lengths with what is left and fills in part of the lost growth.
 */
#include "tests/support/tail_env.h"

#include <algorithm>

namespace hinv::testing {

using rt::Status;

namespace {

class TailFile : public rt::File {
 public:
  TailFile(std::unique_ptr<rt::File> inner,
           std::shared_ptr<TailEnv::Track> track)
      : inner_(std::move(inner)), track_(std::move(track)) {}

  Status ReadAt(uint64_t offset, size_t n, uint8_t* dst, size_t* got) override {
    return inner_->ReadAt(offset, n, dst, got);
  }
  Status WriteAt(uint64_t offset, const uint8_t* src, size_t n) override {
    Status s = inner_->WriteAt(offset, src, n);
    // Refreshes even after an error, since a short write may have made the file longer.
    Refresh();
    return s;
  }
  Status Sync() override {
    Status s = inner_->Sync();
    if (s.ok()) {
      Refresh();
      track_->synced = track_->size;
    }
    return s;
  }
  Status Truncate(uint64_t size) override {
    Status s = inner_->Truncate(size);
    Refresh();
    return s;
  }
  Status Size(uint64_t* size) override { return inner_->Size(size); }
  Status TryLock() override { return inner_->TryLock(); }
  void Renamed(const std::string& path) override { inner_->Renamed(path); }

 private:
  void Refresh() {
    uint64_t size = 0;
    if (inner_->Size(&size).ok()) track_->size = size;
    // Cutting a file lowers its synced length too: with 100 synced, a cut to 40 and growth to 90
    // leaves 50 bytes unsynced.
    track_->synced = std::min(track_->synced, track_->size);
  }

  std::unique_ptr<rt::File> inner_;
  std::shared_ptr<TailEnv::Track> track_;
};

}  // namespace

Status TailEnv::Open(const std::string& path, rt::OpenMode mode,
                     std::unique_ptr<rt::File>* out) {
  std::unique_ptr<rt::File> f;
  Status s = inner_->Open(path, mode, &f);
  if (!s.ok()) return s;
  std::shared_ptr<Track>& t = files_[path];
  uint64_t size = 0;
  f->Size(&size);
  if (!t || mode == rt::OpenMode::kCreateTruncate ||
      mode == rt::OpenMode::kCreateExclusive) {
    // A new Track, not a reset of the old one, keeps handles of the earlier file from changing
    // this one's lengths.
    t = std::make_shared<Track>();
    t->synced =
        mode == rt::OpenMode::kReadWrite || mode == rt::OpenMode::kReadOnly
            ? size
            : 0;
  }
  t->size = size;
  *out = std::make_unique<TailFile>(std::move(f), t);
  return Status::OK();
}

Status TailEnv::Rename(const std::string& from, const std::string& to) {
  Status s = inner_->Rename(from, to);
  if (s.ok()) {
    auto it = files_.find(from);
    if (it != files_.end()) {
      // Moves the same Track to the new name, so handles opened under the old name go on updating
      // it.
      files_[to] = it->second;
      files_.erase(from);
    }
  }
  return s;
}

Status TailEnv::Remove(const std::string& path) {
  Status s = inner_->Remove(path);
  if (s.ok()) files_.erase(path);
  return s;
}

int TailEnv::GarbageTails(std::mt19937* rng) {
  int tails = 0;
  for (const auto& [path, t] : files_) {
    if (t->size <= t->synced) continue;
    std::string bytes;
    // A file whose name did not survive the crash gets no tail.
    if (!inner_->Contents(path, &bytes)) continue;
    if (bytes.size() >= t->size) continue;
    // Picks a length from one byte more up to the full lost size: with 100 bytes left of 160, the
    // draw gives 101 to 160.
    uint64_t end = bytes.size() + 1 + (*rng)() % (t->size - bytes.size());
    while (bytes.size() < end) bytes.push_back(char((*rng)() & 0xFF));
    inner_->SetContents(path, bytes);
    ++tails;
  }
  // The lengths describe the time before the crash, so files opened next start with new Tracks.
  files_.clear();
  return tails;
}

}  // namespace hinv::testing
