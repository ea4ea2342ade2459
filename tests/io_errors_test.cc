// I/O-error stepping: the N-th file call fails with ENOSPC, EIO, a short
// write or an EIO from sync, once or for good, for every N until the
// operation completes untouched, for every workload of the crash suite.
// Each failure must be a clear error; afterwards the files pass the
// integrity check, hold every write that was reported and, for a fault
// that struck once, nothing that was not. The same run is then crashed
// (unsynced data lost) and must still hold every reported write.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "runtime/storage/data_file.h"
#include "tests/support/crash_harness.h"
#include "tests/support/evidence_work.h"
#include "tests/support/integrity.h"

namespace hinv::testing {
namespace {

using CrashMode = FaultEnv::CrashMode;

struct FaultKind {
  const char* name;
  int err;
  bool short_write;
  FaultEnv::Op op;
};

const FaultKind kKinds[] = {
    {"ENOSPC", ENOSPC, false, FaultEnv::Op::kAny},
    {"EIO", EIO, false, FaultEnv::Op::kAny},
    {"short write", ENOSPC, true, FaultEnv::Op::kWrite},
    {"EIO from sync", EIO, false, FaultEnv::Op::kSync},
};

struct Stats {
  uint64_t injections = 0;   // runs in which a fault was armed
  uint64_t failed_runs = 0;  // runs whose workload reported an error
  uint64_t phantoms = 0;     // unreported writes found after a lasting fault
  std::vector<std::string> failures;
};

std::string Where(const Scenario& sc, const FaultKind& k, bool persistent,
                  uint64_t n, bool crashed) {
  return std::string(WorkloadName(sc.kind)) + " of " +
         std::to_string(sc.records) + " records, " + k.name +
         (persistent ? " for good" : " once") + " at call " +
         std::to_string(n) + (crashed ? ", then a crash" : "");
}

void Fail(Stats* st, const std::string& what) {
  if (st->failures.size() < 20) st->failures.push_back(what);
}

// One run with the fault at the n-th matching call; false once the fault
// is past the end of the workload.
bool RunOne(const Scenario& sc, const FaultKind& k, bool persistent, uint64_t n,
            bool crash, Stats* st) {
  FaultEnv env;
  LoadFiles(sc.base, &env);
  UseEnv(&env);
  FaultEnv::Fault f;
  f.after = n;
  f.err = k.err;
  f.persistent = persistent;
  f.short_write = k.short_write;
  f.op = k.op;
  env.FailAt(f);
  uint64_t before = env.mutations();
  WorkloadRun run = sc.workload.Run();
  rt::CloseAllFiles();
  uint64_t calls = env.mutations() - before;
  std::string where = Where(sc, k, persistent, n, crash);
  if (run.reported < run.attempted) {
    ++st->failed_runs;
    const rt::Status& e = run.first_error;
    if (e.code() == 0 || e.text().empty())
      Fail(st, where + ": the failure has no error text");
    else if (e.code() == rt::kSystemError &&
             e.text().find("/mem") == std::string::npos)
      Fail(st, where + ": the error names no file: " + e.text());
  }
  env.ClearFaults();
  if (crash) env.Crash(CrashMode::kDropUnsynced);
  FileImage img;
  std::string problem = CheckItems(sc, env, &img);
  const auto& states = sc.workload.states();
  if (problem.empty()) {
    int lo = run.reported, hi = run.attempted;
    if (!persistent && !crash) hi = lo;  // a passing fault leaves no trace
    int got = MatchState(states, lo, run.attempted, img.records);
    if (got < 0 || got > hi) {
      problem = got < 0 ? "records are none of the allowed states"
                        : "an unreported write is in the file";
    } else if (got > lo && states[got] != states[lo]) {
      ++st->phantoms;
    }
  }
  if (!problem.empty()) Fail(st, where + ": " + problem);
  ReleaseEnv();
  ++st->injections;
  // The fault lies beyond the workload once n passes every call it made.
  return n <= calls;
}

// with_crash: also crash each run afterwards (always on small files; on the
// large one only in the soak run, as it doubles the cost).
void RunSizes(const std::vector<int>& sizes, bool with_crash) {
  Stats st;
  auto start = std::chrono::steady_clock::now();
  for (int records : sizes) {
    for (WorkloadKind kind : AllWorkloads()) {
      if (!WorkloadFits(kind, records)) continue;
      Scenario sc = MakeScenario(kind, records);
      for (const FaultKind& k : kKinds)
        for (bool persistent : {false, true})
          for (bool crash : {false, true}) {
            if (crash && !with_crash) continue;
            for (uint64_t n = 1; RunOne(sc, k, persistent, n, crash, &st); ++n)
              ASSERT_LT(n, 100000u);
          }
    }
  }
  double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf(
      "io errors: %llu injection runs, %llu with a reported error, "
      "%llu unreported writes kept after a lasting fault, %.1f s\n",
      (unsigned long long)st.injections, (unsigned long long)st.failed_runs,
      (unsigned long long)st.phantoms, secs);
  for (const std::string& f : st.failures) ADD_FAILURE() << f;
}

TEST(IoErrors, SmallFiles) { RunSizes({0, 1, 100}, true); }
// The sanitizer build leaves the large file to the ordinary build.
TEST(IoErrors, TenThousandRecords) {
  if (SanitizerRun() && !SoakRun()) GTEST_SKIP() << "ordinary build only";
  RunSizes({10000}, SoakRun());
}

// Evidence: adding and removing evidence, and the upgrade of an
// EVIDENCE.DAT of version 1, with each fault at every call in turn (then
// crashed too): a clear error, then a folder that opens with every record's
// stored file whole and only the reported steps done (a lasting fault, or a
// crash, may leave the step it stopped done as well).
TEST(IoErrors, EvidenceAddsRemovalsAndTheUpgrade) {
  Stats st;
  for (EvidenceWorkKind kind : AllEvidenceWork()) {
    EvidenceScenario sc = MakeEvidenceScenario(kind);
    for (const FaultKind& k : kKinds)
      for (bool persistent : {false, true})
        for (bool crash : {false, true}) {
          for (uint64_t n = 1;; ++n) {
            ASSERT_LT(n, 100000u);
            FaultEnv env;
            LoadFiles(sc.base, &env);
            UseEnv(&env);
            env.FailAt({.after = n,
                        .err = k.err,
                        .persistent = persistent,
                        .short_write = k.short_write,
                        .op = k.op});
            const uint64_t before = env.mutations();
            EvidenceRun run = RunEvidenceWork(sc);
            rt::CloseAllFiles();
            const uint64_t calls = env.mutations() - before;
            const std::string where =
                std::string(EvidenceWorkName(kind)) + ", " + k.name +
                (persistent ? " for good" : " once") + " at call " +
                std::to_string(n) + (crash ? ", then a crash" : "");
            if (!run.first_error.ok() && run.first_error.text().empty())
              Fail(&st, where + ": the failure has no error text");
            env.ClearFaults();
            if (crash) env.Crash(CrashMode::kDropUnsynced);
            const int hi = persistent || crash ? run.attempted : run.reported;
            const std::string problem =
                CheckEvidenceFolder(sc, &env, run.reported, hi);
            if (!problem.empty()) Fail(&st, where + ": " + problem);
            ReleaseEnv();
            ++st.injections;
            if (!run.first_error.ok()) ++st.failed_runs;
            if (n > calls) break;
          }
        }
  }
  std::printf("io errors, evidence: %llu injection runs, %llu with an error\n",
              (unsigned long long)st.injections,
              (unsigned long long)st.failed_runs);
  for (const std::string& f : st.failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace hinv::testing
