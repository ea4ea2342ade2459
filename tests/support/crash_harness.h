// Crash-point enumeration: a workload is run again and again on a copy of
// its base files in a FaultEnv, the world stopping at its n-th mutating call
// (write, truncate, sync, create, rename, remove, folder sync); the files
// are then damaged by one of the crash models and opened again as the
// program opens them, and what they hold is checked against the workload's
// oracle.
#ifndef HINV_TESTS_SUPPORT_CRASH_HARNESS_H_
#define HINV_TESTS_SUPPORT_CRASH_HARNESS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/integrity.h"
#include "tests/support/workloads.h"

namespace hinv::testing {

// The folder of the in-memory files.
extern const char kMemDir[];

// Every file of a FaultEnv, and back into a fresh one (durable).
using FileSet = std::map<std::string, std::string>;
FileSet SaveFiles(const FaultEnv& env);
void LoadFiles(const FileSet& files, FaultEnv* env);

// Points the file service at env and kMemDir; Release() puts back the
// defaults.
void UseEnv(rt::Env* env);
void ReleaseEnv();

// Whether the long runs were asked for (HINV_SOAK=1).
bool SoakRun();
// Whether this is the sanitizer build, which runs fewer variants (the
// ordinary build runs them all).
bool SanitizerRun();

struct Scenario {
  WorkloadKind kind;
  int records;
  FileSet base;
  Workload workload;
  uint64_t mutations = 0;  // mutating calls of an undisturbed run
  // kReorganiseDamaged: the bytes of the base's damaged slot, which must
  // stay in ITEM.DAT or be in ITEM.BAD, and never be read as a record.
  std::string damaged_slot;
};
// Builds the base files and counts the mutating calls of the workload.
Scenario MakeScenario(WorkloadKind kind, int records);

struct CrashStats {
  uint64_t points = 0;  // crash points visited
  uint64_t states = 0;  // crash states checked
  uint64_t tails = 0;   // states with a garbage tail
  std::vector<std::string> failures;
};

// The crash models of one state: 0 unsynced data lost (names kept), 1 names
// since the last folder sync lost (data kept), 2 both, 3 and on random:
// each unsynced write kept, dropped or torn, names kept or lost, and a
// garbage tail over unsynced growth.
constexpr int kFixedModels = 3;

// Opens ITEM.DAT of env's folder as the program does and checks it: sound,
// every record with its number (an item record's number is its id in every
// workload: the base is added in id order and every later add takes the
// next id), and the scenario's damaged slot still in the file or kept in
// ITEM.BAD. "" when so; *img gets the records.
std::string CheckItems(const Scenario& sc, const FaultEnv& env, FileImage* img);

// Crashes the world of a run (fault, with tail in front of it) by one of
// those models; seed drives the random ones.
class TailEnv;
void CrashByModel(FaultEnv* fault, TailEnv* tail, int model, uint32_t seed,
                  CrashStats* stats);

// Crash state (point, model) of a scenario; appends a failure text when a
// promise is broken.
void CheckCrashState(const Scenario& sc, uint64_t point, int model,
                     CrashStats* stats);

// Points 1..mutations+1, or an even sample of at most max_points of them
// (the first and last ten always in).
std::vector<uint64_t> CrashPoints(const Scenario& sc, uint64_t max_points);

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_CRASH_HARNESS_H_
