// An Env over another that can hold back the syncs of many writes and do
// them once at their end: writes whose files only count once the whole job
// is done (an import's copies of a folder, a benchmark's bulk load) then
// cost one sync per file, and everything is on disk when EndDeferring
// reports success. Every other call passes straight through.
#ifndef HINV_RUNTIME_STORAGE_DEFERRED_SYNC_ENV_H_
#define HINV_RUNTIME_STORAGE_DEFERRED_SYNC_ENV_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/storage/env.h"

namespace hinv::rt {

class DeferredSyncEnv : public Env {
 public:
  explicit DeferredSyncEnv(Env* base) : base_(base) {}

  // While deferring, File::Sync and SyncDir only note what needs syncing.
  void BeginDeferring();
  // Syncs every file and folder noted since BeginDeferring, then passes
  // syncs straight through again.
  Status EndDeferring();
  // Forgets the syncs held back and drops those asked for from now on, up
  // to the next BeginDeferring: the files written are to be thrown away.
  void Abandon();

  Status Open(const std::string& path, OpenMode mode,
              std::unique_ptr<File>* out) override;
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  Status Rename(const std::string& from, const std::string& to) override {
    return base_->Rename(from, to);
  }
  Status Remove(const std::string& path) override {
    return base_->Remove(path);
  }
  Status SyncDir(const std::string& dir) override;
  Status MakeDir(const std::string& path, bool* created) override {
    return base_->MakeDir(path, created);
  }
  Status ListDir(const std::string& dir,
                 std::vector<std::string>* names) override {
    return base_->ListDir(dir, names);
  }
  FileKind KindOf(const std::string& path) override {
    return base_->KindOf(path);
  }
  Status LockFolder(const std::string& dir,
                    std::unique_ptr<File>* lock) override {
    return base_->LockFolder(dir, lock);
  }

 private:
  class DeferredFile;
  friend class DeferredFile;

  Env* base_;
  bool deferring_ = false;
  bool dropping_ = false;
  std::set<DeferredFile*> dirty_;
  std::set<std::string> dirty_dirs_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_DEFERRED_SYNC_ENV_H_
