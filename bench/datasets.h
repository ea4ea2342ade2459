// The loaded stores of a run, one per engine and size, with a model of
// what each should hold so that every scan can check its count and total.
#ifndef HINV_BENCH_DATASETS_H_
#define HINV_BENCH_DATASETS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/deferred_sync_env.h"
#include "bench/store.h"

namespace hinv::bench {

enum class Engine { kHinv, kSqliteRollback, kSqliteWal, kSqliteFair };
constexpr Engine kEngines[] = {Engine::kHinv, Engine::kSqliteRollback,
                               Engine::kSqliteWal, Engine::kSqliteFair};
// "HINV", "SQLite-rollback", "SQLite-WAL", "SQLite-fair": the engine part
// of a benchmark name.
const char* EngineName(Engine e);

struct Dataset {
  Engine engine;
  uint32_t size;
  std::unique_ptr<Store> store;
  bool loaded = false;
  // False after a reorganise: record ids may have moved.
  bool ids_valid = true;

  // The model: value of every id (from 1) and whether it is live.
  std::vector<int32_t> value;
  std::vector<uint8_t> live;
  uint64_t live_count = 0;
  int64_t total = 0;
  uint32_t adds = 0, changes = 0, deletes = 0;

  void ResetModel();
  void NoteAdd(int64_t v);
  void NoteChange(uint32_t id, int64_t v);
  void NoteDelete(uint32_t id);
  // "" when count and total are what the model expects.
  std::string CheckTotals(uint64_t count, int64_t total) const;
};

class Datasets {
 public:
  Datasets(std::string root, DeferredSyncEnv* env)
      : root_(std::move(root)), env_(env) {}
  ~Datasets();

  // The dataset of engine and size, loaded (untimed) and open. Stores of
  // other sizes are closed first, so one size is worked on at a time.
  // nullptr on failure, with the reason in *error.
  Dataset* Get(Engine engine, uint32_t size, std::string* error);
  // The dataset without loading it (for the timed load).
  Dataset* Slot(Engine engine, uint32_t size);
  // Closes the stores of every other size.
  void Focus(Engine engine, uint32_t size);
  // Closes every store (another program is about to use the folders).
  void CloseAll();

  // Ids to change (from the front) and delete (from the back) at a size:
  // a fixed shuffle of 1 .. size.
  const std::vector<uint32_t>& Victims(uint32_t size);
  // The list page ids another engine read at this size, to compare with.
  std::map<uint32_t, std::vector<uint32_t>>& reference_pages() {
    return reference_pages_;
  }

  const std::string& root() const { return root_; }
  DeferredSyncEnv* env() const { return env_; }

 private:
  std::string root_;
  DeferredSyncEnv* env_;
  std::map<std::pair<int, uint32_t>, std::unique_ptr<Dataset>> sets_;
  std::map<uint32_t, std::vector<uint32_t>> victims_;
  std::map<uint32_t, std::vector<uint32_t>> reference_pages_;
};

}  // namespace hinv::bench

#endif  // HINV_BENCH_DATASETS_H_
