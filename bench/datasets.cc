/*
 * Creates, opens and closes the stores of a run on demand and keeps a model of the contents of
 * each. Get closes the other sizes, finds or creates the slot, then loads the store the first time
 * and merely opens it later. The model starts from the generated items at loading; after that it
 * is right only if each write to the store is matched by a Note call, since CheckTotals compares a
 * scan with it.
 */
#include "bench/datasets.h"

#include "bench/hinv_store.h"
#include "bench/sqlite_store.h"

namespace hinv::bench {

const char* EngineName(Engine e) {
  switch (e) {
    case Engine::kHinv:
      return "HINV";
    case Engine::kSqliteRollback:
      return "SQLite-rollback";
    case Engine::kSqliteWal:
      return "SQLite-WAL";
    case Engine::kSqliteFair:
      return "SQLite-fair";
  }
  return "?";
}

// Ids start at 1 and the vectors at 0, so item i of MakeItem is id i + 1.
void Dataset::ResetModel() {
  value.assign(size, 0);
  live.assign(size, 1);
  total = 0;
  for (uint32_t i = 0; i < size; ++i) {
    value[i] = int32_t(MakeItem(i).value);
    total += value[i];
  }
  live_count = size;
  adds = changes = deletes = 0;
  ids_valid = true;
}

// The new item takes the next id, value.size() after the push: 10001 for the first one added to
// 10000. size keeps the loaded count.
void Dataset::NoteAdd(int64_t v) {
  value.push_back(int32_t(v));
  live.push_back(1);
  ++live_count;
  total += v;
  ++adds;
}

void Dataset::NoteChange(uint32_t id, int64_t v) {
  total += v - value[id - 1];
  value[id - 1] = int32_t(v);
  ++changes;
}

// The value stays in place and live is not tested, so noting the same id twice would subtract it
// twice.
void Dataset::NoteDelete(uint32_t id) {
  total -= value[id - 1];
  live[id - 1] = 0;
  --live_count;
  ++deletes;
}

std::string Dataset::CheckTotals(uint64_t count, int64_t sum) const {
  if (count == live_count && sum == total) return "";
  return std::string(EngineName(engine)) + " read " + std::to_string(count) +
         " items worth " + std::to_string(sum) + "p, expected " +
         std::to_string(live_count) + " worth " + std::to_string(total) + "p";
}

Datasets::~Datasets() {
  for (auto& [key, set] : sets_)
    if (set->store) set->store->Close();
}

Dataset* Datasets::Slot(Engine engine, uint32_t size) {
  auto& set = sets_[{int(engine), size}];
  if (!set) {
    set = std::make_unique<Dataset>();
    set->engine = engine;
    set->size = size;
    std::string dir =
        root_ + "/" + EngineName(engine) + "-" + std::to_string(size);
    if (engine == Engine::kHinv)
      set->store = std::make_unique<HinvStore>(dir, env_);
    else
      set->store = std::make_unique<SqliteStore>(
          dir, engine == Engine::kSqliteWal ? SqliteStore::Journal::kWal
               : engine == Engine::kSqliteFair
                   ? SqliteStore::Journal::kFair
                   : SqliteStore::Journal::kRollback);
  }
  return set.get();
}

void Datasets::Focus(Engine engine, uint32_t size) {
  for (auto& [key, set] : sets_)
    if (set->size != size) set->store->Close();
}

void Datasets::CloseAll() {
  for (auto& [key, set] : sets_) set->store->Close();
}

Dataset* Datasets::Get(Engine engine, uint32_t size, std::string* error) {
  Focus(engine, size);
  Dataset* set = Slot(engine, size);
  // Load runs once per dataset; a later Get keeps the model with the changes noted so far.
  bool ok = set->loaded ? set->store->Open() : set->store->Load(size);
  if (ok && !set->loaded) {
    set->loaded = true;
    set->ResetModel();
    ok = set->store->SelfCheck();
  }
  if (!ok) {
    *error = set->store->error();
    return nullptr;
  }
  return set;
}

const std::vector<uint32_t>& Datasets::Victims(uint32_t size) {
  auto& v = victims_[size];
  if (v.empty()) {
    v.resize(size);
    for (uint32_t i = 0; i < size; ++i) v[i] = i + 1;
    // The seed depends on size alone, so every run gets the same order. It cannot become zero,
    // where the shifts below would stick, because the constant has bits above the 32 of size.
    uint64_t s = 0x2545F4914F6CDD1Dull ^ size;
    // Position i - 1 swaps with one in 0 .. i - 1 and is then final, so each id stays in the list
    // exactly once.
    for (uint32_t i = size; i > 1; --i) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      std::swap(v[i - 1], v[s % i]);
    }
  }
  return v;
}

}  // namespace hinv::bench
