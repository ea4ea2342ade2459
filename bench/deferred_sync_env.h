// An Env over the default one that can hold back the syncs of a bulk load
// and do them once at its end: loading N items then costs what a single
// SQLite transaction costs in durability (everything on disk when the load
// reports success), not N separate syncs.
#ifndef HINV_BENCH_DEFERRED_SYNC_ENV_H_
#define HINV_BENCH_DEFERRED_SYNC_ENV_H_

#include <memory>
#include <set>
#include <string>

#include "runtime/storage/env.h"

namespace hinv::bench {

class DeferredSyncEnv : public rt::Env {
 public:
  explicit DeferredSyncEnv(rt::Env* base) : base_(base) {}

  // While deferring, File::Sync and SyncDir only note what needs syncing.
  void BeginDeferring();
  // Syncs every file and folder noted since BeginDeferring, then passes
  // syncs straight through again.
  rt::Status EndDeferring();

  rt::Status Open(const std::string& path, rt::OpenMode mode,
                  std::unique_ptr<rt::File>* out) override;
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  rt::Status Rename(const std::string& from, const std::string& to) override {
    return base_->Rename(from, to);
  }
  rt::Status Remove(const std::string& path) override {
    return base_->Remove(path);
  }
  rt::Status SyncDir(const std::string& dir) override;

 private:
  class DeferredFile;
  friend class DeferredFile;

  rt::Env* base_;
  bool deferring_ = false;
  std::set<DeferredFile*> dirty_;
  std::set<std::string> dirty_dirs_;
};

}  // namespace hinv::bench

#endif  // HINV_BENCH_DEFERRED_SYNC_ENV_H_
