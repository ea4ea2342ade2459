// Crash at every mutating call of add, change, delete, reorganise, key
// rebuild, the repair of a damaged key page met by a walk, create and a
// whole session with its clean close, on files of 0,
// 1, 100 and 10,000 records, under every crash model: no reported write is
// lost or changed, no half-written record is readable, the keys agree with
// the data. The same for adding and removing evidence and for the upgrade
// of an old evidence file, on the whole folder and its evidence store.
// HINV_SOAK=1 visits every point of the large files and more random variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "data/files.h"
#include "tests/support/crash_harness.h"
#include "tests/support/evidence_work.h"
#include "tests/support/tail_env.h"

namespace hinv::testing {
namespace {

struct Size {
  int records;
  uint64_t max_points;  // 0 = every point
  int random_models;
};

void RunScenarios(const std::vector<Size>& sizes) {
  CrashStats total;
  auto start = std::chrono::steady_clock::now();
  for (const Size& size : sizes) {
    for (WorkloadKind kind : AllWorkloads()) {
      if (!WorkloadFits(kind, size.records)) continue;
      Scenario sc = MakeScenario(kind, size.records);
      CrashStats stats;
      uint64_t max = size.max_points && !SoakRun() ? size.max_points : ~0ull;
      int random = SoakRun() ? 2 * size.random_models : size.random_models;
      if (SanitizerRun() && !SoakRun()) {
        random = std::max(random / 20, 2);
      }
      int models = kFixedModels + random;
      for (uint64_t point : CrashPoints(sc, max)) {
        ++stats.points;
        for (int m = 0; m < models; ++m) CheckCrashState(sc, point, m, &stats);
      }
      std::printf(
          "crash %-10s %6d records: %5llu of %5llu points, %7llu "
          "states, %5llu garbage tails\n",
          WorkloadName(kind), size.records, (unsigned long long)stats.points,
          (unsigned long long)sc.mutations + 1,
          (unsigned long long)stats.states, (unsigned long long)stats.tails);
      total.points += stats.points;
      total.states += stats.states;
      total.tails += stats.tails;
      for (const std::string& f : stats.failures) ADD_FAILURE() << f;
    }
  }
  double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf(
      "crash total: %llu points, %llu states, %llu garbage tails, "
      "%.1f s\n",
      (unsigned long long)total.points, (unsigned long long)total.states,
      (unsigned long long)total.tails, secs);
}

// Small files are cheap, so they get many random variants per point; the
// 10,000-record file gets the 20 the promise asks for, and in the ordinary
// run a sample of its points.
TEST(CrashPoints, EmptyAndOneRecord) {
  RunScenarios({{0, 0, 300}, {1, 0, 300}});
}
TEST(CrashPoints, HundredRecords) { RunScenarios({{100, 0, 400}}); }
// The sanitizer build leaves the large file to the ordinary build.
TEST(CrashPoints, TenThousandRecords) {
  if (SanitizerRun() && !SoakRun()) GTEST_SKIP() << "ordinary build only";
  RunScenarios({{10000, 25, 20}});
}

// Evidence: every crash point of adding and removing evidence and of the
// upgrade of an EVIDENCE.DAT of version 1, under the fixed crash models and
// random ones: after any crash the folder opens, every evidence record has
// its whole stored file, no stored name holds half a file, and the evidence
// is what the reported steps left (the upgrade: the items' own evidence).
TEST(CrashPoints, EvidenceAddsRemovalsAndTheUpgrade) {
  const int random = SoakRun() ? 40 : SanitizerRun() ? 2 : 10;
  for (EvidenceWorkKind kind : AllEvidenceWork()) {
    EvidenceScenario sc = MakeEvidenceScenario(kind);
    if (kind == EvidenceWorkKind::kUpgrade) {
      // The oracle itself: each piece with the item it was added for.
      ASSERT_EQ(sc.states.size(), 1u);
      ASSERT_EQ(sc.states[0].size(), 2u);
      EXPECT_EQ(sc.states[0][0].rfind("Lamp:Receipt:", 0), 0u);
      EXPECT_EQ(sc.states[0][1].rfind("Sofa:Photo:", 0), 0u);
    }
    CrashStats stats;
    for (uint64_t point = 1; point <= sc.mutations + 1; ++point) {
      ++stats.points;
      for (int model = 0; model < kFixedModels + random; ++model) {
        FaultEnv fault;
        LoadFiles(sc.base, &fault);
        TailEnv tail(&fault);
        UseEnv(&tail);
        fault.CrashAt(fault.mutations() + point);
        EvidenceRun run = RunEvidenceWork(sc);
        rt::CloseAllFiles();
        CrashByModel(&fault, &tail, model,
                     uint32_t(point * 1000003u + model * 7919u), &stats);
        ++stats.states;
        std::string problem =
            CheckEvidenceFolder(sc, &fault, run.reported, run.attempted);
        if (!problem.empty() && stats.failures.size() < 20) {
          stats.failures.push_back(std::string(EvidenceWorkName(kind)) +
                                   ", point " + std::to_string(point) +
                                   ", model " + std::to_string(model) + ": " +
                                   problem);
        }
        ReleaseEnv();
      }
    }
    std::printf("crash %-24s %5llu points, %6llu states\n",
                EvidenceWorkName(kind), (unsigned long long)stats.points,
                (unsigned long long)stats.states);
    EXPECT_GT(sc.mutations, 10u) << "the work reached the files";
    for (const std::string& f : stats.failures) ADD_FAILURE() << f;
  }
}

}  // namespace
}  // namespace hinv::testing
