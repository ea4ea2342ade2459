#include "tests/support/crash_harness.h"

#include <cstdlib>
#include <random>

#include "runtime/storage/data_file.h"
#include "tests/support/integrity.h"
#include "tests/support/tail_env.h"

namespace hinv::testing {

using rt::DataFile;
using CrashMode = FaultEnv::CrashMode;

const char kMemDir[] = "/mem";

FileSet SaveFiles(const FaultEnv& env) {
  FileSet files;
  for (const std::string& name : env.Names()) env.Contents(name, &files[name]);
  return files;
}

void LoadFiles(const FileSet& files, FaultEnv* env) {
  for (const auto& [name, bytes] : files) env->SetContents(name, bytes);
}

void UseEnv(rt::Env* env) {
  DataFile::SetEnv(env);
  DataFile::SetDirectory(kMemDir);
  DataFile::SetOwner("Harbour Mill Trading!");
}

void ReleaseEnv() {
  rt::CloseAllFiles();
  DataFile::SetEnv(nullptr);
  DataFile::SetDirectory(".");
}

bool SoakRun() {
  const char* s = std::getenv("HINV_SOAK");
  return s && *s && *s != '0';
}

bool SanitizerRun() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

Scenario MakeScenario(WorkloadKind kind, int records) {
  FaultEnv env;
  UseEnv(&env);
  FileState state;
  std::vector<uint32_t> slots;
  rt::Status s = MakeBase(kind, records, &state, &slots);
  if (!s.ok()) std::abort();
  Scenario sc{kind, records, SaveFiles(env), Workload(kind, state, slots)};
  ReleaseEnv();
  FaultEnv run_env;
  LoadFiles(sc.base, &run_env);
  UseEnv(&run_env);
  uint64_t before = run_env.mutations();
  WorkloadRun run = sc.workload.Run();
  if (run.reported != sc.workload.steps()) std::abort();
  sc.mutations = run_env.mutations() - before;
  ReleaseEnv();
  return sc;
}

std::vector<uint64_t> CrashPoints(const Scenario& sc, uint64_t max_points) {
  uint64_t last = sc.mutations + 1;
  std::vector<uint64_t> v;
  if (last <= max_points) {
    for (uint64_t n = 1; n <= last; ++n) v.push_back(n);
    return v;
  }
  uint64_t middle = max_points > 20 ? max_points - 20 : 1;
  for (uint64_t n = 1; n <= 10; ++n) v.push_back(n);
  for (uint64_t i = 0; i < middle; ++i)
    v.push_back(11 + (last - 21) * i / middle);
  for (uint64_t n = last - 9; n <= last; ++n) v.push_back(n);
  return v;
}

void CheckCrashState(const Scenario& sc, uint64_t point, int model,
                     CrashStats* stats) {
  FaultEnv fault;
  LoadFiles(sc.base, &fault);
  TailEnv tail(&fault);
  UseEnv(&tail);
  fault.CrashAt(fault.mutations() + point);
  WorkloadRun run = sc.workload.Run();
  rt::CloseAllFiles();
  uint32_t seed = uint32_t(point * 1000003u + model * 7919u + sc.records);
  std::mt19937 rng(seed);
  if (model == 0) {
    fault.CrashAt(0);
    fault.SyncDir(kMemDir);
    fault.Crash(CrashMode::kDropUnsynced);
  } else if (model == 1) {
    fault.Crash(CrashMode::kKeepUnsynced);
  } else if (model == 2) {
    fault.Crash(CrashMode::kDropUnsynced);
  } else {
    if (model % 2) {
      fault.CrashAt(0);
      fault.SyncDir(kMemDir);
    }
    fault.Crash(CrashMode::kRandom, seed);
    if (rng() % 2 && tail.GarbageTails(&rng) > 0) ++stats->tails;
  }
  UseEnv(&fault);
  FileImage img;
  std::string problem = OpenAndCheck(data::ItemDef(), &img, true);
  if (problem.empty() &&
      MatchState(sc.workload.states(), run.reported, run.attempted,
                 img.records) < 0) {
    problem = "records are none of the allowed states (" +
              std::to_string(img.records.size()) + " records; steps " +
              std::to_string(run.reported) + " reported, " +
              std::to_string(run.attempted) + " started)";
  }
  ++stats->states;
  if (!problem.empty() && stats->failures.size() < 20)
    stats->failures.push_back(std::string(WorkloadName(sc.kind)) + " of " +
                              std::to_string(sc.records) + " records, point " +
                              std::to_string(point) + ", model " +
                              std::to_string(model) + ": " + problem);
  ReleaseEnv();
}

}  // namespace hinv::testing
