// Faults found by the reliability suites, each pinned by the smallest run
// that showed it.
#include <gtest/gtest.h>

#include "tests/support/crash_harness.h"

namespace hinv::testing {
namespace {

// A key rebuild cut short by a crash, with its writes landing in any order,
// must never leave a key file that opens as sound: the dirty header has to
// be on disk before the first new page.
TEST(EngineRegressions, RebuildCutShortNeverOpensAsSoundKeys) {
  Scenario sc = MakeScenario(WorkloadKind::kRebuild, 3000);
  CrashStats stats;
  for (uint64_t point : CrashPoints(sc, ~0ull))
    for (int m = kFixedModels; m < kFixedModels + 40; ++m)
      CheckCrashState(sc, point, m, &stats);
  for (const std::string& f : stats.failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace hinv::testing
