// The evidence work of the crash-state and I/O-error suites, on the seven
// files and the evidence store in the in-memory folder: adding and removing
// evidence (the file stored first, its record written after; a removal
// deletes the record only), and the upgrade of an EVIDENCE.DAT of version 1
// (item slots) at its first open, after the items moved up a slot. A folder
// after any crash or failure must open as the program opens it, every file
// sound, every evidence record with its whole stored file, no stored name
// holding other bytes than its hash names, and the evidence one of the states
// the steps allow.
#ifndef HINV_TESTS_SUPPORT_EVIDENCE_WORK_H_
#define HINV_TESTS_SUPPORT_EVIDENCE_WORK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "tests/support/crash_harness.h"
#include "tests/support/fault_env.h"

namespace hinv::testing {

enum class EvidenceWorkKind {
  kAddAndRemove,  // a photo and a receipt added, a receipt removed
  kUpgrade,       // the first open of an EVIDENCE.DAT of version 1
};
const char* EvidenceWorkName(EvidenceWorkKind kind);
std::vector<EvidenceWorkKind> AllEvidenceWork();

// The evidence of a folder as a list of "item:kind:stored name:note", the
// item by its description, sorted.
using EvidenceState = std::vector<std::string>;

struct EvidenceScenario {
  EvidenceWorkKind kind;
  FileSet base;
  std::vector<EvidenceState> states;  // states[i + 1] follows step i
  uint64_t mutations = 0;             // mutating calls of an undisturbed run
};
EvidenceScenario MakeEvidenceScenario(EvidenceWorkKind kind);

// Runs the work on the folder of the file service (UseEnv): opens the
// folder as the program does, then the steps, stopping at the first
// failure, and closes every file.
struct EvidenceRun {
  int attempted = 0;
  int reported = 0;
  rt::Status first_error;
};
EvidenceRun RunEvidenceWork(const EvidenceScenario& sc);

// Opens the folder as the program does and checks it (see above); the
// evidence must be one of states[lo..hi]. "" when sound, else the problem.
std::string CheckEvidenceFolder(const EvidenceScenario& sc, FaultEnv* env,
                                int lo, int hi);

// Writes the open folder's EVIDENCE.DAT again as version 1 did, each
// piece's item by its slot in ITEM.DAT (open); EVIDENCE.DAT is left closed.
rt::Status RewriteEvidenceAsVersion1();

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_EVIDENCE_WORK_H_
