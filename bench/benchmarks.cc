#include "bench/benchmarks.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/base/crc32c.h"

namespace hinv::bench {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Sets the p50 and p99 counters (nanoseconds) from per-write samples.
void ReportPercentiles(benchmark::State& state, std::vector<double> seconds) {
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  auto at = [&](double q) {
    size_t i = size_t(q * double(seconds.size()));
    return seconds[std::min(i, seconds.size() - 1)] * 1e9;
  };
  state.counters["p50_ns"] = at(0.50);
  state.counters["p99_ns"] = at(0.99);
}

// Sets the median_ns counter: the median of per-operation samples, the
// figure the table shows for a row (a mean would let one stall of the
// shared machine move it).
void ReportMedian(benchmark::State& state, std::vector<double> seconds) {
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  size_t n = seconds.size();
  double median =
      n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  state.counters["median_ns"] = median * 1e9;
  state.counters["samples"] = double(n);
}

// Every row is the median of at least this many samples.
constexpr int kMinSamples = 5;

// Big jobs: kMinSamples runs, except SQLite's at a million items (several
// seconds each), which run once.
int Repeats(uint32_t size, Engine engine) {
  return size >= 1000000 && engine != Engine::kHinv ? 1 : kMinSamples;
}

// The fast reads run in batches of this many calls, each batch one sample.
constexpr int kBatch = 64;

std::vector<std::string> Locators() {
  std::vector<std::string> texts;
  for (uint64_t k = 0; k < 1024; ++k) texts.push_back(LocatorText(k));
  return texts;
}

using Body = std::function<void(benchmark::State&, Dataset*)>;

struct Runner {
  Datasets* sets;

  void Add(const char* op, Engine engine, uint32_t size, int iterations,
           bool manual_time, Body body) {
    std::string name =
        std::string(op) + "/" + EngineName(engine) + "/" + std::to_string(size);
    Datasets* s = sets;
    auto* b = benchmark::RegisterBenchmark(
        name.c_str(), [s, engine, size, body](benchmark::State& state) {
          std::string error;
          Dataset* set = s->Get(engine, size, &error);
          if (!set) {
            state.SkipWithError(error.c_str());
            return;
          }
          body(state, set);
        });
    b->Unit(benchmark::kMicrosecond);
    if (iterations > 0) b->Iterations(iterations);
    if (manual_time) b->UseManualTime();
  }
};

void Fail(benchmark::State& state, const std::string& text) {
  state.SkipWithError(text.c_str());
}

void LoadBody(benchmark::State& state, Datasets* sets, Engine engine,
              uint32_t size) {
  Dataset* set = sets->Slot(engine, size);
  sets->Focus(engine, size);
  std::vector<double> samples;
  for (auto _ : state) {
    set->store->Close();
    set->loaded = false;
    Clock::time_point start = Clock::now();
    bool ok = set->store->Load(size);
    samples.push_back(Seconds(start));
    state.SetIterationTime(samples.back());
    if (!ok) return Fail(state, set->store->error());
    set->loaded = true;
  }
  ReportMedian(state, samples);
  set->ResetModel();
  if (!set->store->SelfCheck()) return Fail(state, set->store->error());
  state.counters["bytes_per_item"] =
      double(set->store->BytesOnDisk()) / double(size);
}

// One 75-byte write + fdatasync, the floor under a durable write, taken
// between the writes so that both see the same load on the disk: an append
// (growing the file, as an add without a free slot does) or a rewrite in
// place of a block already on disk (as a change, or an add into a
// pre-allocated slot, does).
class RawSyncWriter {
 public:
  RawSyncWriter(const std::string& path, bool append)
      : path_(path),
        append_(append),
        fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {
    std::memset(bytes_, 'x', sizeof bytes_);
    if (!append_ && fd_ >= 0) {
      for (int i = 0; i < kSpan; ++i)
        if (::pwrite(fd_, bytes_, sizeof bytes_, off_t(i) * 75) < 0) break;
      ::fsync(fd_);
    }
  }
  ~RawSyncWriter() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  // Seconds taken, or a negative number on failure.
  double Write() {
    Clock::time_point start = Clock::now();
    bool ok = fd_ >= 0 && ::pwrite(fd_, bytes_, sizeof bytes_, offset_) == 75 &&
              ::fdatasync(fd_) == 0;
    offset_ = append_ ? offset_ + 75 : (offset_ + 75) % (kSpan * 75);
    return ok ? Seconds(start) : -1;
  }

 private:
  static constexpr int kSpan = 64;
  std::string path_;
  bool append_;
  int fd_;
  off_t offset_ = 0;
  uint8_t bytes_[75];
};

// The p50 of the paired raw writes, as the counter name.
void ReportRawMedian(benchmark::State& state, const char* name,
                     std::vector<double> raw) {
  std::sort(raw.begin(), raw.end());
  if (!raw.empty()) state.counters[name] = raw[raw.size() / 2] * 1e9;
}

void AddBody(benchmark::State& state, Dataset* set, Datasets* sets) {
  RawSyncWriter raw(sets->root() + "/raw-paired", true);
  RawSyncWriter raw_rewrite(sets->root() + "/raw-paired-rewrite", false);
  std::vector<double> samples, raw_samples, rewrite_samples;
  for (auto _ : state) {
    ItemRow row = MakeItem(uint64_t(set->size) + set->adds);
    double r = raw.Write();
    double w = raw_rewrite.Write();
    if (r < 0 || w < 0) return Fail(state, "raw write + fdatasync failed");
    raw_samples.push_back(r);
    rewrite_samples.push_back(w);
    Clock::time_point start = Clock::now();
    bool ok = set->store->Add(row);
    double t = Seconds(start);
    state.SetIterationTime(t);
    if (!ok) return Fail(state, set->store->error());
    samples.push_back(t);
    set->NoteAdd(row.value);
  }
  ReportPercentiles(state, samples);
  ReportRawMedian(state, "raw_p50_ns", raw_samples);
  ReportRawMedian(state, "raw_rewrite_p50_ns", rewrite_samples);
}

void ChangeBody(benchmark::State& state, Dataset* set, Datasets* sets) {
  const std::vector<uint32_t>& victims = sets->Victims(set->size);
  RawSyncWriter raw_rewrite(sets->root() + "/raw-paired-rewrite", false);
  std::vector<double> samples, rewrite_samples;
  for (auto _ : state) {
    if (!set->ids_valid || set->changes + set->deletes >= set->size)
      return Fail(state, "no unchanged item left to change");
    double w = raw_rewrite.Write();
    if (w < 0) return Fail(state, "raw rewrite + fdatasync failed");
    rewrite_samples.push_back(w);
    uint32_t id = victims[set->changes];
    ItemRow row = MakeChangedItem(set->changes);
    Clock::time_point start = Clock::now();
    bool ok = set->store->Change(id, row);
    double t = Seconds(start);
    state.SetIterationTime(t);
    if (!ok) return Fail(state, set->store->error());
    samples.push_back(t);
    set->NoteChange(id, row.value);
  }
  ReportPercentiles(state, samples);
  ReportRawMedian(state, "raw_rewrite_p50_ns", rewrite_samples);
}

void DeleteBody(benchmark::State& state, Dataset* set, Datasets* sets) {
  const std::vector<uint32_t>& victims = sets->Victims(set->size);
  std::vector<double> samples;
  for (auto _ : state) {
    if (!set->ids_valid || set->changes + set->deletes >= set->size)
      return Fail(state, "no item left to delete");
    uint32_t id = victims[set->size - 1 - set->deletes];
    Clock::time_point start = Clock::now();
    bool ok = set->store->Delete(id);
    double t = Seconds(start);
    state.SetIterationTime(t);
    if (!ok) return Fail(state, set->store->error());
    samples.push_back(t);
    set->NoteDelete(id);
  }
  ReportPercentiles(state, samples);
}

// The first engine to read the probe pages at a size records their ids;
// every other engine must read the same ones (same key order, same tie
// order of duplicates).
bool SamePages(benchmark::State& state, Dataset* set, Datasets* sets,
               const std::vector<std::string>& texts) {
  if (!set->ids_valid) return true;
  std::vector<uint32_t> ids;
  for (int k = 0; k < 64; ++k) {
    uint32_t page[kPageRows];
    int n = set->store->ListPage(texts[k], page);
    if (n < 0) {
      Fail(state, set->store->error());
      return false;
    }
    ids.push_back(uint32_t(n));
    ids.insert(ids.end(), page, page + n);
    ids.push_back(set->store->Locate(uint8_t(1 + k % kRooms), texts[k]));
  }
  // Only freshly loaded stores hold the same items.
  if (set->changes + set->deletes + set->adds != 0) return true;
  auto& reference = sets->reference_pages()[set->size];
  if (reference.empty()) reference = ids;
  if (reference != ids) {
    Fail(state, std::string(EngineName(set->engine)) +
                    " reads other list pages than the first engine did");
    return false;
  }
  return true;
}

// Page starts spread over the whole file: the descriptions of 4,096 items
// picked across it, so that a run of list pages is not served from the
// few pages a handful of typed prefixes lead to.
std::vector<std::string> PageStarts(uint32_t size) {
  std::vector<std::string> texts;
  for (uint64_t k = 0; k < 4096; ++k)
    texts.push_back(MakeItem((k * 2654435761u) % size).item);
  return texts;
}

// The list page at a typed locator text (spread=false), or at an item's
// description anywhere in the file (spread=true).
void ListPageBody(benchmark::State& state, Dataset* set, Datasets* sets,
                  bool spread) {
  static const std::vector<std::string> typed = Locators();
  const std::vector<std::string> texts = spread ? PageStarts(set->size) : typed;
  if (!spread && !SamePages(state, set, sets, texts)) return;
  size_t k = 0;
  int64_t rows = 0;
  std::vector<double> samples;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (int b = 0; b < kBatch; ++b) {
      uint32_t ids[kPageRows];
      int n = set->store->ListPage(texts[k++ % texts.size()], ids);
      if (n < 0) return Fail(state, set->store->error());
      rows += n;
      benchmark::DoNotOptimize(ids);
    }
    double t = Seconds(start);
    state.SetIterationTime(t);  // the batch: the library's time budget
    samples.push_back(t / kBatch);
  }
  state.counters["rows"] = benchmark::Counter(
      double(rows) / kBatch, benchmark::Counter::kAvgIterations);
  ReportMedian(state, samples);
}

void LocateBody(benchmark::State& state, Dataset* set) {
  static const std::vector<std::string> texts = Locators();
  size_t k = 0;
  std::vector<double> samples;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (int b = 0; b < kBatch; ++b) {
      uint32_t id =
          set->store->Locate(uint8_t(1 + k % kRooms), texts[k % texts.size()]);
      ++k;
      benchmark::DoNotOptimize(id);
    }
    double t = Seconds(start);
    state.SetIterationTime(t);  // the batch: the library's time budget
    samples.push_back(t / kBatch);
  }
  ReportMedian(state, samples);
}

void ScanBody(benchmark::State& state, Dataset* set, bool key_order) {
  std::vector<double> samples;
  for (auto _ : state) {
    uint64_t count = 0;
    int64_t total = 0;
    Clock::time_point start = Clock::now();
    bool ok = key_order ? set->store->ScanKeyOrder(&count, &total)
                        : set->store->ScanPhysical(&count, &total);
    samples.push_back(Seconds(start));
    state.SetIterationTime(samples.back());
    if (!ok) return Fail(state, set->store->error());
    std::string wrong = set->CheckTotals(count, total);
    if (!wrong.empty()) return Fail(state, wrong);
  }
  state.counters["items"] = double(set->live_count);
  ReportMedian(state, samples);
}

void RebuildBody(benchmark::State& state, Dataset* set) {
  std::vector<double> samples;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    if (!set->store->RebuildKeys()) return Fail(state, set->store->error());
    samples.push_back(Seconds(start));
    state.SetIterationTime(samples.back());
  }
  ReportMedian(state, samples);
  uint64_t count = 0;
  int64_t total = 0;
  if (!set->store->ScanKeyOrder(&count, &total))
    return Fail(state, set->store->error());
  std::string wrong = set->CheckTotals(count, total);
  if (!wrong.empty()) Fail(state, "after the rebuild: " + wrong);
}

void ReorganiseBody(benchmark::State& state, Dataset* set) {
  std::vector<double> samples;
  for (auto _ : state) {
    set->ids_valid = false;
    Clock::time_point start = Clock::now();
    if (!set->store->Reorganise()) return Fail(state, set->store->error());
    samples.push_back(Seconds(start));
    state.SetIterationTime(samples.back());
  }
  ReportMedian(state, samples);
  uint64_t count = 0;
  int64_t total = 0;
  if (!set->store->ScanKeyOrder(&count, &total))
    return Fail(state, set->store->error());
  std::string wrong = set->CheckTotals(count, total);
  if (!wrong.empty()) return Fail(state, "after the reorganise: " + wrong);
  state.counters["bytes_per_item"] =
      double(set->store->BytesOnDisk()) / double(set->live_count);
}

// The floor under every durable write: 75 bytes (a 70-byte record and its
// 5 bytes of slot overhead) written with pwrite and made durable with
// fdatasync, in a file in the same folder as the stores. "append" grows the
// file as an add does; "overwrite" rewrites a block already there.
void RawSyncBody(benchmark::State& state, const std::string& root,
                 bool append) {
  std::string path = root + (append ? "/raw-append" : "/raw-overwrite");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return Fail(state, path + ": " + std::strerror(errno));
  uint8_t bytes[75];
  std::memset(bytes, 'x', sizeof bytes);
  if (!append) {
    for (int i = 0; i < 64; ++i)
      if (::pwrite(fd, bytes, sizeof bytes, off_t(i) * 75) < 0) break;
    ::fsync(fd);
  }
  std::vector<double> samples;
  off_t offset = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    bool ok =
        ::pwrite(fd, bytes, sizeof bytes, offset) == 75 && ::fdatasync(fd) == 0;
    double t = Seconds(start);
    state.SetIterationTime(t);
    if (!ok) {
      ::close(fd);
      return Fail(state, path + ": " + std::strerror(errno));
    }
    samples.push_back(t);
    offset = append ? offset + 75 : (offset + 75) % (64 * 75);
  }
  ::close(fd);
  ::unlink(path.c_str());
  ReportPercentiles(state, samples);
}

// The floor under a key-order walk: the same records gathered from RAM in
// the same order (the items sorted by description as the key orders them,
// ties by id), each 75-byte slot copied out and checksummed with the CRC
// the engine uses, and its value summed. The records are laid out in RAM
// in the order of adding, as the slots are in the file.
void GatherBody(benchmark::State& state, uint32_t size) {
  constexpr size_t kSlot = 75;
  std::vector<uint8_t> slots(size_t(size) * kSlot);
  std::vector<std::pair<std::string, uint32_t>> keys(size);
  for (uint32_t i = 0; i < size; ++i) {
    ItemRow row = MakeItem(i);
    uint8_t* slot = &slots[size_t(i) * kSlot];
    std::memcpy(slot, row.item.data(), std::min(row.item.size(), kSlot - 8));
    int32_t value = int32_t(row.value);
    std::memcpy(slot + kSlot - 8, &value, sizeof value);
    std::string folded = row.item;
    for (char& c : folded)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    keys[i] = {std::move(folded), i};
  }
  std::sort(keys.begin(), keys.end());
  std::vector<uint32_t> order(size);
  for (uint32_t i = 0; i < size; ++i) order[i] = keys[i].second;
  keys.clear();
  keys.shrink_to_fit();
  std::vector<double> samples;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    uint8_t record[kSlot];
    uint32_t crc = 0;
    int64_t total = 0;
    for (uint32_t id : order) {
      std::memcpy(record, &slots[size_t(id) * kSlot], kSlot);
      crc ^= rt::Crc32c(record, kSlot);
      int32_t v;
      std::memcpy(&v, record + kSlot - 8, sizeof v);
      total += v;
    }
    samples.push_back(Seconds(start));
    state.SetIterationTime(samples.back());
    benchmark::DoNotOptimize(crc);
    benchmark::DoNotOptimize(total);
  }
  ReportMedian(state, samples);
}

void RegisterGather(uint32_t size) {
  std::string name = "gather/raw/" + std::to_string(size);
  benchmark::RegisterBenchmark(
      name.c_str(),
      [size](benchmark::State& state) { GatherBody(state, size); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kMinSamples)
      ->UseManualTime();
}

}  // namespace

void RegisterBenchmarks(Datasets* sets, const BenchOptions& options) {
  const std::string root = sets->root();
  const int samples = options.samples;
  for (bool append : {true, false}) {
    auto* b = benchmark::RegisterBenchmark(
        append ? "raw_append_sync/raw/0" : "raw_overwrite_sync/raw/0",
        [root, append](benchmark::State& state) {
          RawSyncBody(state, root, append);
        });
    b->Unit(benchmark::kMicrosecond)->Iterations(samples)->UseManualTime();
  }

  Runner r{sets};
  for (uint32_t size : options.sizes) {
    for (Engine e : kEngines) {
      if (e == Engine::kSqliteFair) continue;  // loads like WAL
      std::string name =
          std::string("load/") + EngineName(e) + "/" + std::to_string(size);
      auto* b = benchmark::RegisterBenchmark(
          name.c_str(), [sets, e, size](benchmark::State& state) {
            LoadBody(state, sets, e, size);
          });
      b->Unit(benchmark::kMillisecond)
          ->Iterations(Repeats(size, e))
          ->UseManualTime();
    }
    RegisterGather(size);
    for (Engine e : kEngines)
      r.Add("list_page", e, size, 0, true,
            [sets](benchmark::State& s, Dataset* d) {
              ListPageBody(s, d, sets, false);
            });
    for (Engine e : kEngines)
      r.Add("list_page_spread", e, size, 0, true,
            [sets](benchmark::State& s, Dataset* d) {
              ListPageBody(s, d, sets, true);
            });
    for (Engine e : kEngines) r.Add("locate", e, size, 0, true, LocateBody);
    for (Engine e : kEngines)
      r.Add("scan_key", e, size, kMinSamples, true,
            [](benchmark::State& s, Dataset* d) { ScanBody(s, d, true); });
    for (Engine e : kEngines)
      r.Add("scan_physical", e, size, kMinSamples, true,
            [](benchmark::State& s, Dataset* d) { ScanBody(s, d, false); });
    for (Engine e : kEngines)
      r.Add("add", e, size, samples, true,
            [sets](benchmark::State& s, Dataset* d) { AddBody(s, d, sets); });
    for (Engine e : kEngines)
      r.Add(
          "change", e, size, samples, true,
          [sets](benchmark::State& s, Dataset* d) { ChangeBody(s, d, sets); });
    for (Engine e : kEngines)
      r.Add(
          "delete", e, size, samples, true,
          [sets](benchmark::State& s, Dataset* d) { DeleteBody(s, d, sets); });
    // The whole-file jobs against today's two SQLite set-ups only.
    for (Engine e : kEngines)
      if (e != Engine::kSqliteFair)
        r.Add("rebuild_keys", e, size, Repeats(size, e), true, RebuildBody);
    for (Engine e : kEngines)
      if (e != Engine::kSqliteFair)
        r.Add("reorganise", e, size, Repeats(size, e), true, ReorganiseBody);
  }
}

}  // namespace hinv::bench
