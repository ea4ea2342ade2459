// The benchmark's loads hold back their syncs through the storage engine's
// deferring Env.
#ifndef HINV_BENCH_DEFERRED_SYNC_ENV_H_
#define HINV_BENCH_DEFERRED_SYNC_ENV_H_

#include <memory>
#include <string>

#include "runtime/storage/deferred_sync_env.h"

namespace hinv::bench {

class DeferredSyncEnv : public rt::DeferredSyncEnv {
 public:
  using rt::DeferredSyncEnv::DeferredSyncEnv;
  // No folder lock: the stores stay open while the program scenarios run
  // on their folders in child processes.
  rt::Status LockFolder(const std::string&,
                        std::unique_ptr<rt::File>* lock) override {
    lock->reset();
    return rt::Status::OK();
  }
};

}  // namespace hinv::bench

#endif  // HINV_BENCH_DEFERRED_SYNC_ENV_H_
