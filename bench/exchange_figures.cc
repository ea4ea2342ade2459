/*
 * Times the engine's bulk load of a demo household's items, then export and import of the same
 * household as JSON and CSV, all in this process. ExchangeBody makes the household and reads its
 * records into memory untimed, and passes each step to Median, which repeats it after an untimed
 * preparation. The work happens in folders under root/exchange, apart from the stores of the
 * datasets. DataFile::SetDirectory is shared state, so ReadItems and BulkLoad each set it before
 * they touch ITEM.
 */
#include "bench/exchange_figures.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/tools.h"
#include "data/files.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "runtime/storage/data_file.h"

namespace hinv::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;  // of each step; the median counts

// `hinv demo N dir`, its summary line kept off the table on standard output.
bool MakeDemo(uint32_t size, const std::string& dir, std::string* error) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::string count = std::to_string(size), folder = dir;
  char name[] = "demo";
  char* argv[] = {name, count.data(), folder.data(), nullptr};
  // Descriptor 1 itself is redirected, below stdio's buffer. Text already buffered must go out
  // first or it would end up in /dev/null, and the flush after RunDemo must come before the
  // descriptor is restored or the demo's summary would reach the table.
  std::fflush(stdout);
  const int out = ::dup(1);
  std::FILE* null = std::fopen("/dev/null", "w");
  if (out >= 0 && null != nullptr) ::dup2(::fileno(null), 1);
  const int status = app::RunDemo(3, argv);
  std::fflush(stdout);
  if (out >= 0) ::dup2(out, 1), ::close(out);
  if (null != nullptr) std::fclose(null);
  if (status != 0) *error = "hinv demo " + count + " failed";
  return status == 0;
}

// The item records of a folder, one after another.
bool ReadItems(const std::string& dir, std::vector<uint8_t>* records,
               std::string* error) {
  rt::DataFile::SetDirectory(dir);
  rt::Status s = data::ITEM.Open();
  // This status means the keys need rebuilding, not that the items are lost, so it is answered
  // with BuildKeys before it can count as a failure.
  if (s.code() == rt::kRebuildKeys) s = data::ITEM.BuildKeys();
  if (!s.ok()) return *error = "open the demo's items: " + s.text(), false;
  const size_t size = data::ITE.size();
  for (data::ITEM.SetPhysical(); data::ITEM.Next().ok();)
    records->insert(records->end(), data::ITE.data(), data::ITE.data() + size);
  data::ITEM.Close();
  return true;
}

// The engine's bulk load of those records into an empty folder, with the
// durability of one transaction, as the "bulk load" row measures it.
bool BulkLoad(const std::vector<uint8_t>& records, const std::string& dir,
              DeferredSyncEnv* env, std::string* error) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  rt::DataFile::SetDirectory(dir);
  env->BeginDeferring();
  rt::Status s = data::ITEM.Create();
  if (s.ok()) s = data::ITEM.BeginBulkLoad();
  const size_t size = data::ITE.size();
  // Records lie end to end, so with a record size of 200 the third one starts at byte 400. The
  // first failing Add ends the loop.
  for (size_t at = 0; s.ok() && at < records.size(); at += size) {
    data::ITE.CopyFrom(records.data() + at);
    s = data::ITEM.Add();
  }
  if (s.ok()) s = data::ITEM.EndBulkLoad();
  // Close and EndDeferring run even after a failed step, so that neither an open file nor the
  // deferring mode is carried into later work. They also lie inside the timed step, which makes
  // the held-back syncs part of the load time. The loop below reports the first failure in the
  // order of the steps.
  rt::Status closed = data::ITEM.Close();
  rt::Status synced = env->EndDeferring();
  for (const rt::Status& r : {s, closed, synced})
    if (!r.ok()) return *error = "bulk load: " + r.text(), false;
  return true;
}

// The median of kRuns runs of step, each prepared (untimed) first.
bool Median(const std::function<void()>& prepare,
            const std::function<bool()>& step, double* ns) {
  std::vector<double> samples;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    Clock::time_point start = Clock::now();
    if (!step()) return false;
    samples.push_back(
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                   Clock::now() - start)
                   .count()));
  }
  // With kRuns at 3 this takes index 1: 40, 55 and 41 give 41. A failed step returns earlier and
  // leaves *ns as it was.
  std::sort(samples.begin(), samples.end());
  *ns = samples[samples.size() / 2];
  return true;
}

void ExchangeBody(benchmark::State& state, Datasets* sets, uint32_t size) {
  sets->CloseAll();
  const std::string root = sets->root() + "/exchange";
  const std::string home = root + "/home", copy = root + "/copy";
  std::string error;
  std::vector<uint8_t> records;
  std::error_code ec;
  fs::create_directories(root, ec);
  if (!MakeDemo(size, home, &error) || !ReadItems(home, &records, &error))
    return state.SkipWithError(error.c_str());
  // BulkLoad and ImportFile both fill this folder, so it is removed before each run, off the
  // clock.
  auto clear_copy = [&] { fs::remove_all(copy, ec); };
  double load = 0;
  for (auto _ : state) {
    if (!Median(
            clear_copy,
            [&] { return BulkLoad(records, copy, sets->env(), &error); },
            &load))
      return state.SkipWithError(error.c_str());
    // The time of the benchmark itself is the bulk load; exports and imports appear only as
    // counters, to be set against load_ns.
    state.SetIterationTime(load * 1e-9);
  }
  state.counters["load_ns"] = load;
  for (const char* kind : {"json", "csv"}) {
    // The format is passed on only through the ending of this name, home.json or home.csv.
    const std::string file = root + "/home." + kind;
    double out = 0, in = 0;
    // The import reads the file left by the last export run, so the && also keeps it from starting
    // when an export failed.
    bool ok = Median([] {},
                     [&] {
                       std::string summary;
                       rt::Status s =
                           exchange::ExportFolder(home, file, &summary);
                       if (!s.ok()) error = "export: " + s.text();
                       return s.ok();
                     },
                     &out) &&
              Median(
                  clear_copy,
                  [&] {
                    exchange::ImportResult r;
                    rt::Status s = exchange::ImportFile(file, copy, {}, &r);
                    // An OK status is not enough: with a size of 10000, an import that added 9999
                    // items is an error too, because its time would not be comparable.
                    if (!s.ok())
                      error = "import: " + s.text();
                    else if (r.added != int(size))
                      error = "import added " + std::to_string(r.added) +
                              " items, not " + std::to_string(size);
                    return s.ok() && r.added == int(size);
                  },
                  &in);
    if (!ok) return state.SkipWithError(error.c_str());
    state.counters[std::string("export_") + kind + "_ns"] = out;
    state.counters[std::string("import_") + kind + "_ns"] = in;
  }
  // Reached only on success; after an error the folder stays until main removes the whole root,
  // unless --hinv_keep is given.
  fs::remove_all(root, ec);
}

}  // namespace

// A single iteration, since Median already repeats each step. The lambda keeps the sets pointer,
// so sets must live until the benchmarks have run.
void RegisterExchangeFigures(Datasets* sets, uint32_t size) {
  std::string name = "exchange/HINV/" + std::to_string(size);
  benchmark::RegisterBenchmark(
      name.c_str(),
      [sets, size](benchmark::State& s) { ExchangeBody(s, sets, size); })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace hinv::bench
