/*
 * Hands out file wrappers that share two flags and two sets with the env that opened them: while
 * syncs are held back, a request adds the file or folder to its set and reports OK, and
 * EndDeferring works through both sets. Reads, writes and truncations reach the base file at once,
 * so only durability waits. The wrappers keep a bare pointer to the env, which must outlive them.
 */
#include "runtime/storage/deferred_sync_env.h"

namespace hinv::rt {

class DeferredSyncEnv::DeferredFile : public File {
 public:
  DeferredFile(DeferredSyncEnv* env, std::unique_ptr<File> base)
      : env_(env), base_(std::move(base)) {}
  // A file closed while its sync is held back is synced on the way out, so
  // nothing written through it is left unsynced.
  ~DeferredFile() override {
    // The set holds bare pointers, so the entry must go before the object does; erase returns 1
    // only for a file still waiting.
    if (env_->dirty_.erase(this)) base_->Sync();
  }

  Status ReadAt(uint64_t offset, size_t n, uint8_t* dst, size_t* got) override {
    return base_->ReadAt(offset, n, dst, got);
  }
  Status WriteAt(uint64_t offset, const uint8_t* src, size_t n) override {
    return base_->WriteAt(offset, src, n);
  }
  Status Sync() override {
    if (env_->deferring_) {
      // A set holds the file once however often it asks: ten Sync calls while deferring cost one
      // real sync later.
      if (!env_->dropping_) env_->dirty_.insert(this);
      return Status::OK();
    }
    return base_->Sync();
  }
  void StartSync() override {
    if (!env_->deferring_) base_->StartSync();
  }
  Status Truncate(uint64_t size) override { return base_->Truncate(size); }
  Status Size(uint64_t* size) override { return base_->Size(size); }
  Status TryLock() override { return base_->TryLock(); }
  const uint8_t* Map(uint64_t need, uint64_t* len) override {
    return base_->Map(need, len);
  }
  void DropMappedPages(uint64_t offset, uint64_t len) override {
    base_->DropMappedPages(offset, len);
  }
  void Renamed(const std::string& path) override { base_->Renamed(path); }

  Status RealSync() { return base_->Sync(); }

 private:
  DeferredSyncEnv* env_;
  std::unique_ptr<File> base_;
};

void DeferredSyncEnv::BeginDeferring() {
  deferring_ = true;
  dropping_ = false;
}

// deferring_ stays true so that later syncs still return OK without reaching the base, while
// dropping_ keeps them out of the sets.
void DeferredSyncEnv::Abandon() {
  deferring_ = true;
  dropping_ = true;
  dirty_.clear();
  dirty_dirs_.clear();
}

Status DeferredSyncEnv::EndDeferring() {
  deferring_ = false;
  dropping_ = false;
  Status result;
  for (DeferredFile* f : dirty_) {
    Status s = f->RealSync();
    // The first failure is the one returned; the remaining files and folders are still synced.
    if (!s.ok() && result.ok()) result = s;
  }
  dirty_.clear();
  for (const std::string& dir : dirty_dirs_) {
    Status s = base_->SyncDir(dir);
    if (!s.ok() && result.ok()) result = s;
  }
  dirty_dirs_.clear();
  return result;
}

Status DeferredSyncEnv::Open(const std::string& path, OpenMode mode,
                             std::unique_ptr<File>* out) {
  std::unique_ptr<File> base;
  Status s = base_->Open(path, mode, &base);
  if (!s.ok()) return s;
  *out = std::make_unique<DeferredFile>(this, std::move(base));
  return s;
}

Status DeferredSyncEnv::SyncDir(const std::string& dir) {
  if (deferring_) {
    if (!dropping_) dirty_dirs_.insert(dir);
    return Status::OK();
  }
  return base_->SyncDir(dir);
}

}  // namespace hinv::rt
