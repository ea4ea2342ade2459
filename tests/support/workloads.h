// The operations the crash, I/O-error and corruption tests run against one
// data file, with the states the file may be in after each step: an oracle
// kept outside the files.
//
// A workload starts from a base file of N item records (some deleted and
// changed when N >= 100, so that a reorganise has work) and runs a fixed
// list of steps. After step i has reported success the file must hold
// exactly states[i + 1]; while it has not, states[i] or states[i + 1].
#ifndef HINV_TESTS_SUPPORT_WORKLOADS_H_
#define HINV_TESTS_SUPPORT_WORKLOADS_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/base/status.h"
#include "runtime/storage/data_file.h"

namespace hinv::testing {

// Item record number id: unique serial number, repeating descriptions and
// group fields, so that every key has duplicates.
std::string ItemRecordBytes(int id, int version = 0);
// The id of an item record made by ItemRecordBytes (its serial number).
int ItemRecordId(const std::string& record);

// The records of a file in slot order.
using FileState = std::vector<std::string>;

enum class WorkloadKind {
  kAdd,                // open, add one, close
  kChange,             // open, change one (its keys move), close
  kDelete,             // open, delete one, close
  kReorganise,         // reorganise the closed file
  kReorganiseOpen,     // open, add one, reorganise the open file, close
  kRebuild,            // open, rebuild the keys, close
  kCreate,             // create the missing file, close
  kSession,            // open, three adds, a change, a delete, close
  kUpgrade,            // open a file of the first format (upgraded), close
  kReorganiseDamaged,  // reorganise the closed file with one damaged slot
  kRepairKeys,         // open, walk the items over a damaged key page, close
};

const char* WorkloadName(WorkloadKind kind);
std::vector<WorkloadKind> AllWorkloads();
// Whether the workload runs on a base of that many records (create needs
// none, a damaged slot one).
bool WorkloadFits(WorkloadKind kind, int records);

// The keys-damaged handler the program installs: rebuilds the file's keys
// at once. Counts its calls in RebuildCalls().
void RebuildKeysAtOnce(rt::DataFile& f, const rt::Status& damage);
int& RebuildCalls();

// Makes the base file (closed cleanly) in the file service's directory;
// nothing for kCreate. *state gets its records.
rt::Status MakeBase(WorkloadKind kind, int records, FileState* state,
                    std::vector<uint32_t>* slots);

struct WorkloadRun {
  int attempted = 0;  // steps started
  int reported = 0;   // leading steps that reported success
  rt::Status first_error;
};

class Workload {
 public:
  Workload(WorkloadKind kind, const FileState& base,
           const std::vector<uint32_t>& base_slots);
  // states()[0] is the base; states()[i + 1] follows step i.
  const std::vector<FileState>& states() const { return states_; }
  int steps() const { return static_cast<int>(steps_.size()); }
  // Runs every step on a fresh file object; stops at the first failure, then
  // closes the file as the program would at its end.
  WorkloadRun Run() const;

 private:
  struct Step {
    std::function<rt::Status(rt::DataFile&, data::ItemRecord&)> run;
    bool changes_state;
  };
  void AddStep(std::function<rt::Status(rt::DataFile&, data::ItemRecord&)> run,
               std::function<void(FileState*)> effect);
  WorkloadKind kind_;
  std::vector<Step> steps_;
  std::vector<FileState> states_;
};

// Whether image equals one of states[from..to]; the index found, or -1.
int MatchState(const std::vector<FileState>& states, int from, int to,
               const FileState& image);

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_WORKLOADS_H_
