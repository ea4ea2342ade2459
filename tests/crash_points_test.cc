// Crash at every mutating call of add, change, delete, reorganise, key
// rebuild, create and a whole session with its clean close, on files of 0,
// 1, 100 and 10,000 records, under every crash model: no reported write is
// lost or changed, no half-written record is readable, the keys agree with
// the data. HINV_SOAK=1 visits every point of the large files and more
// random variants.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/crash_harness.h"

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
      std::printf("crash %-10s %6d records: %5llu of %5llu points, %7llu "
                  "states, %5llu garbage tails\n",
                  WorkloadName(kind), size.records,
                  (unsigned long long)stats.points,
                  (unsigned long long)sc.mutations + 1,
                  (unsigned long long)stats.states,
                  (unsigned long long)stats.tails);
      total.points += stats.points;
      total.states += stats.states;
      total.tails += stats.tails;
      for (const std::string& f : stats.failures) ADD_FAILURE() << f;
    }
  }
  double secs = std::chrono::duration<double>(
                    std::chrono::steady_clock::now() - start).count();
  std::printf("crash total: %llu points, %llu states, %llu garbage tails, "
              "%.1f s\n",
              (unsigned long long)total.points,
              (unsigned long long)total.states,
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

}  // namespace
}  // namespace hinv::testing
