/*
 * Builds, runs and checks evidence work on in-memory folders. MakeEvidenceScenario saves a base
 * folder, steps through the work on one copy to record the allowed states, and runs it undisturbed
 * on another to count mutating calls. RunEvidenceWork repeats those steps in an environment that
 * may fail, and CheckEvidenceFolder opens what is left and compares it with the recorded states.
 * Files and record buffers are the program's globals under data::, so the file service must point
 * at the right environment before an open, and files are closed before it is moved on.
 */
#include "tests/support/evidence_work.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "data/evidence.h"
#include "data/files.h"
#include "household/evidence.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/evidence_store.h"
#include "tests/support/integrity.h"
#include "tests/support/temp_dir.h"

namespace hinv::testing {

namespace {

using household::EvidencePiece;

constexpr uint8_t kPhoto = uint8_t(data::EvidenceKind::kPhoto);
constexpr uint8_t kReceipt = uint8_t(data::EvidenceKind::kReceipt);

// The files added as evidence, on the real file system (an add only reads
// its source).
struct Sources {
  // Declared before the two paths because their initialisers call dir.File().
  TempDir dir;
  std::string receipt = dir.File("receipt.pdf");
  std::string photo = dir.File("photo.jpg");
  Sources() {
    // Each temporary stream closes at the end of its statement, so the bytes are written out
    // before an add reads them.
    std::ofstream(receipt, std::ios::binary) << std::string(3000, 'r');
    std::ofstream(photo, std::ios::binary) << std::string(5000, 'p');
  }
};
const Sources& TheSources() {
  static const Sources sources;
  return sources;
}

// Finds the item through its description key and leaves it as the current record, overwriting
// data::ITE. 0 means the lookup failed.
uint32_t RefOf(const std::string& description) {
  data::ITE.Clear();
  data::ITE.ITEM = description;
  if (!data::ITEM.Get(data::ItemRecord::ITEM_KEY).ok()) return 0;
  return household::CurrentItemRef();
}

rt::Status OpenFolder(bool create_missing) {
  for (rt::DataFile* f : data::EveryFile()) {
    rt::Status s = OpenAsProgram(*f, create_missing);
    if (!s.ok()) return s;
  }
  return rt::Status::OK();
}

rt::Status AddItems(const std::vector<const char*>& names) {
  for (const char* name : names) {
    // Clearing first keeps a field of the item before out of this record.
    data::ITE.Clear();
    data::ITE.ITEM = name;
    rt::Status s = data::ITEM.Add();
    if (!s.ok()) return s;
  }
  return rt::Status::OK();
}

// The evidence of the lamp and the sofa written as version 1 did, by item
// slot, after the clock went and the file was reorganised: the lamp's slot
// is 1 and its record number 2.
rt::Status MakeVersion1() {
  rt::Status s = AddItems({"Clock", "Lamp", "Sofa"});
  if (s.ok())
    s = household::AddEvidence(RefOf("Lamp"), TheSources().receipt, kReceipt,
                               "", nullptr);
  if (s.ok())
    s = household::AddEvidence(RefOf("Sofa"), TheSources().photo, kPhoto,
                               "front", nullptr);
  // Taking the clock out and reorganising moves the rest up: the sofa ends in slot 2 with number
  // 3. A slot mistaken for a number would therefore give the sofa's evidence to the lamp, number
  // 2.
  if (s.ok()) s = data::ITEM.GetNumber(RefOf("Clock"));
  if (s.ok()) s = data::ITEM.Delete();
  if (s.ok()) s = data::ITEM.Reorganise();
  if (s.ok()) s = RewriteEvidenceAsVersion1();
  return s;
}

}  // namespace

rt::Status RewriteEvidenceAsVersion1() {
  // The changed records are held in memory because the old files are removed before the version 1
  // file is created in their place.
  std::vector<std::vector<uint8_t>> records;
  rt::Status s = data::EVIDENCE.SetPhysical();
  while (s.ok() && data::EVIDENCE.Next().ok()) {
    const auto number = static_cast<uint32_t>(data::EVI.ITEM_REF.get());
    s = data::ITEM.GetNumber(number);
    // GetNumber has made the item current, so Pointer() gives its slot: the lamp's reference
    // changes from 2 to 1.
    data::EVI.ITEM_REF = static_cast<int32_t>(data::ITEM.Pointer());
    records.push_back(data::EVI.Snapshot());
  }
  if (s.ok()) s = data::EVIDENCE.Close();
  rt::Env* env = rt::DataFile::env();
  const std::string dir = rt::DataFile::directory();
  if (s.ok()) s = env->Remove(dir + "/EVIDENCE.DAT");
  if (s.ok()) s = env->Remove(dir + "/EVIDENCE.KEY");
  // Declared before v1, which is given a pointer to it, so that it is destroyed after v1.
  rt::RecordBuffer old(data::EvidenceDefVersion1());
  rt::DataFile v1(data::EvidenceDefVersion1(), &old);
  if (s.ok()) s = v1.Create();
  for (size_t i = 0; s.ok() && i < records.size(); ++i) {
    old.CopyFrom(records[i].data());
    s = v1.Add();
  }
  if (s.ok()) s = v1.Close();
  return s;
}

namespace {

// The base folder of a work, closed.
rt::Status MakeBase(EvidenceWorkKind kind) {
  for (rt::DataFile* f : data::EveryFile()) {
    rt::Status s = f->Create();
    if (!s.ok()) return s;
  }
  rt::Status s = kind == EvidenceWorkKind::kUpgrade
                     ? MakeVersion1()
                     : AddItems({"Clock", "Lamp"});
  if (s.ok() && kind == EvidenceWorkKind::kAddAndRemove)
    s = household::AddEvidence(RefOf("Clock"), TheSources().receipt, kReceipt,
                               "", nullptr);
  rt::CloseAllFiles();
  return s;
}

// The steps of a work, each on the open folder.
using Step = rt::Status (*)();
rt::Status AddPhoto() {
  return household::AddEvidence(RefOf("Lamp"), TheSources().photo, kPhoto,
                                "front", nullptr);
}
// The clock already has this receipt. Stored names come from the hash of the bytes, so two records
// now share one stored file.
rt::Status AddReceiptAgain() {
  return household::AddEvidence(RefOf("Lamp"), TheSources().receipt, kReceipt,
                                "", nullptr);
}
// Comes last: the clock's record goes while the lamp still needs the shared file, and CheckStore
// would report its loss.
rt::Status RemoveClocksEvidence() {
  return household::RemoveItemEvidence(RefOf("Clock"));
}
std::vector<Step> StepsOf(EvidenceWorkKind kind) {
  if (kind == EvidenceWorkKind::kUpgrade) return {};  // the open is the work
  return {AddPhoto, AddReceiptAgain, RemoveClocksEvidence};
}

// The state of the open folder.
rt::Status StateOf(EvidenceState* state) {
  state->clear();
  std::vector<EvidencePiece> pieces;
  rt::Status s = household::AllEvidence(&pieces);
  if (!s.ok()) return s;
  for (const EvidencePiece& p : pieces) {
    // When the item lookup fails, the reference becomes text such as "(no item 7)", so it shows up
    // as a state that does not match instead of ending the listing.
    std::string item = "(no item " + std::to_string(p.item_ref) + ")";
    if (household::GetItemByRef(p.item_ref).ok())
      item = rt::TrimRight(data::ITE.ITEM.get());
    state->push_back(item + ":" + std::string(data::KindName(p.kind)) + ":" +
                     p.stored_name + ":" + p.note);
  }
  std::sort(state->begin(), state->end());
  return rt::Status::OK();
}

// Every piece's stored file whole; every stored name holding its bytes.
std::string CheckStore(FaultEnv* env) {
  std::vector<EvidencePiece> pieces;
  rt::Status s = household::AllEvidence(&pieces);
  if (!s.ok()) return "evidence unreadable: " + s.text();
  for (const EvidencePiece& p : pieces) {
    if (household::StoredStateOf(p) != rt::StoredState::kSound)
      return "the stored file of a record is missing or not whole: " +
             p.stored_name;
  }
  rt::EvidenceStore store = household::Store();
  const std::string prefix = store.folder() + "/";
  // Stored files without a record are allowed here, since a file is stored before its record and a
  // removal leaves it behind; only their bytes must fit their names.
  for (const std::string& name : env->Names()) {
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string base = name.substr(prefix.size());
    if (!rt::EvidenceStore::IsStoredName(base)) continue;
    std::string bytes;
    env->Contents(name, &bytes);
    if (store.Verify(base, bytes.size()) != rt::StoredState::kSound)
      return "a stored name holds other bytes than its hash names: " + base;
  }
  return "";
}

}  // namespace

const char* EvidenceWorkName(EvidenceWorkKind kind) {
  switch (kind) {
    case EvidenceWorkKind::kAddAndRemove:
      return "evidence add and remove";
    case EvidenceWorkKind::kUpgrade:
      return "evidence upgrade";
  }
  return "?";
}

std::vector<EvidenceWorkKind> AllEvidenceWork() {
  return {EvidenceWorkKind::kAddAndRemove, EvidenceWorkKind::kUpgrade};
}

EvidenceScenario MakeEvidenceScenario(EvidenceWorkKind kind) {
  EvidenceScenario sc{kind, {}, {}, 0};
  FaultEnv env;
  UseEnv(&env);
  if (!MakeBase(kind).ok()) std::abort();
  sc.base = SaveFiles(env);
  // The states, step by step, on a copy; then an undisturbed run counted.
  {
    FaultEnv copy;
    LoadFiles(sc.base, &copy);
    UseEnv(&copy);
    EvidenceState state;
    // states[0] is taken after the open, so for an upgrade it already holds the upgraded records.
    if (!OpenFolder(false).ok() || !StateOf(&state).ok()) std::abort();
    sc.states.push_back(state);
    for (Step step : StepsOf(kind)) {
      if (!step().ok() || !StateOf(&state).ok()) std::abort();
      sc.states.push_back(state);
    }
    rt::CloseAllFiles();
  }
  FaultEnv run_env;
  LoadFiles(sc.base, &run_env);
  UseEnv(&run_env);
  const uint64_t before = run_env.mutations();
  if (RunEvidenceWork(sc).reported != static_cast<int>(sc.states.size()) - 1)
    std::abort();
  sc.mutations = run_env.mutations() - before;
  ReleaseEnv();
  return sc;
}

EvidenceRun RunEvidenceWork(const EvidenceScenario& sc) {
  EvidenceRun run;
  run.first_error = OpenFolder(false);
  for (Step step : StepsOf(sc.kind)) {
    if (!run.first_error.ok()) break;
    // A failure in the second step leaves attempted 2 and reported 1: the folder may then be in
    // states[1] or states[2].
    ++run.attempted;
    run.first_error = step();
    if (run.first_error.ok()) ++run.reported;
  }
  rt::CloseAllFiles();
  return run;
}

std::string CheckEvidenceFolder(const EvidenceScenario& sc, FaultEnv* env,
                                int lo, int hi) {
  UseEnv(env);
  std::string problem;
  rt::Status s = OpenFolder(true);
  if (!s.ok()) problem = "the folder does not open: " + s.text();
  for (rt::DataFile* f : data::EveryFile()) {
    if (!problem.empty()) break;
    problem = CheckOpenFile(*f);
    if (!problem.empty())
      problem = std::string(f->def().label) + ": " + problem;
  }
  if (problem.empty()) problem = CheckStore(env);
  EvidenceState state;
  if (problem.empty() && !StateOf(&state).ok()) problem = "evidence unreadable";
  if (problem.empty()) {
    bool found = false;
    // lo and hi index states directly, so they must lie between 0 and states.size() - 1; one step
    // in doubt is a range of two.
    for (int i = lo; i <= hi && !found; ++i) found = sc.states[i] == state;
    if (!found) {
      problem = "the evidence is none of the allowed states (" +
                std::to_string(state.size()) + " pieces; steps " +
                std::to_string(lo) + " to " + std::to_string(hi) + ")";
    }
  }
  // The file service still points at env, so ReleaseEnv or another UseEnv has to come before env
  // is destroyed.
  rt::CloseAllFiles();
  return problem;
}

}  // namespace hinv::testing
