/*
 * Replays a workload on the item file in memory, crashes it at a chosen point and checks what the
 * reopened file holds. MakeScenario builds the base files and counts the mutations of one full
 * run, CrashPoints picks points from that count, and CheckCrashState loads the base, crashes at
 * one point under one model and compares the records CheckItems read with the workload's states.
 * The environment is installed in DataFile by static calls, so ReleaseEnv has to run before a
 * local environment goes out of scope.
 */
#include "tests/support/crash_harness.h"

#include <cstdlib>
#include <random>

#include "runtime/base/little_endian.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/key_tree.h"
#include "tests/support/first_format.h"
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
  // The files are closed while the environment they were opened in is still installed.
  rt::CloseAllFiles();
  DataFile::SetEnv(nullptr);
  DataFile::SetDirectory(".");
}

// Unset, empty or anything beginning with 0 means no, so "01" is off as well.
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

namespace {

// These spell out the path in kMemDir and have to change with it.
const char kItemDat[] = "/mem/ITEM.DAT";
const char kItemBad[] = "/mem/ITEM.BAD";
const char kItemKey[] = "/mem/ITEM.KEY";

uint32_t ItemSlotSize() {
  return data::ItemDef().record_length + rt::kSlotOverhead;
}

void DamageMiddleLeaf(FaultEnv* env) {
  std::string keys;
  if (!env->Contents(kItemKey, &keys)) std::abort();
  auto page = [&](uint32_t pno) {
    return reinterpret_cast<const uint8_t*>(keys.data()) +
           size_t{pno} * rt::kKeyPageSize;
  };
  // The first key's root and height in the header page; the leftmost leaf
  // down the first child links, then the leaf chain.
  uint32_t p = rt::Get32(page(0) + 48);
  // A leaf has height 1, so a height of 3 follows two child links.
  for (uint32_t h = rt::Get32(page(0) + 52); h > 1; --h)
    p = rt::Get32(page(p) + 16);
  std::vector<uint32_t> leaves;
  // A link of 0 ends the chain; the size bound ends it too if the links form a loop, since there
  // can be no more leaves than pages in the file.
  for (; p != 0 && leaves.size() * rt::kKeyPageSize < keys.size();
       p = rt::Get32(page(p) + 4))
    leaves.push_back(p);
  if (leaves.empty()) std::abort();
  // Five leaves give index 2, the third. XOR with a value other than 0 is sure to change the byte.
  keys[size_t{leaves[leaves.size() / 2]} * rt::kKeyPageSize + 100] ^= 0x5A;
  env->SetContents(kItemKey, keys);
}

// The base of the workloads that start from what a plain base is not: a
// file of the first format; a file with the slot of its middle record
// damaged (one bit of its record flipped), which is then no longer one of
// its records. The damaged slot's bytes go to *damaged. For the key repair,
// a byte of the middle leaf of the first key flipped (its checksum fails).
void ShapeBase(WorkloadKind kind, FaultEnv* env, FileState* state,
               std::vector<uint32_t>* slots, std::string* damaged) {
  std::string dat;
  if (kind == WorkloadKind::kRepairKeys) {
    DamageMiddleLeaf(env);
    return;
  }
  if (kind != WorkloadKind::kUpgrade &&
      kind != WorkloadKind::kReorganiseDamaged)
    return;
  if (!env->Contents(kItemDat, &dat)) std::abort();
  if (kind == WorkloadKind::kUpgrade) {
    env->SetContents(kItemDat,
                     ToFirstFormat(dat, data::ItemDef().record_length));
    return;
  }
  // state and slots run in parallel: the same index gives a record and its slot number. Slots
  // count from 1, so slot 1 starts right after the file header.
  const size_t mid = state->size() / 2;
  const size_t at =
      rt::kDataHeaderSize + size_t{(*slots)[mid] - 1} * ItemSlotSize();
  dat[at + rt::kSlotOverhead + 7] ^= 0x20;
  *damaged = dat.substr(at, ItemSlotSize());
  env->SetContents(kItemDat, dat);
  // Both lists lose the entry, which keeps their indexes in step; the workload is built from them
  // afterwards and so does not expect the damaged record.
  state->erase(state->begin() + mid);
  slots->erase(slots->begin() + mid);
}

}  // namespace

// Returns "" when all holds, otherwise the first problem found. The image stays in *img for the
// caller to match against the workload's states.
std::string CheckItems(const Scenario& sc, const FaultEnv& env,
                       FileImage* img) {
  const bool damaged = !sc.damaged_slot.empty();
  // The program opens with the rebuild handler installed, so that a damaged
  // key page left by a crash before the repair is met and mended again.
  if (sc.kind == WorkloadKind::kRepairKeys)
    DataFile::SetKeysDamagedHandler(&RebuildKeysAtOnce);
  std::string p =
      OpenAndCheck(data::ItemDef(), img, true, false, nullptr, damaged ? 1 : 0);
  // Cleared before any return, so that the handler does not stay installed for the next scenario.
  DataFile::SetKeysDamagedHandler(nullptr);
  if (!p.empty()) return p;
  for (size_t i = 0; i < img->records.size(); ++i) {
    const int id = ItemRecordId(img->records[i]);
    if (img->numbers[i] != uint32_t(id))
      return "record " + std::to_string(id) + " has number " +
             std::to_string(img->numbers[i]);
  }
  if (!damaged) return "";
  std::string dat, bad;
  env.Contents(kItemDat, &dat);
  const size_t n = ItemSlotSize();
  bool in_file = false;
  // The damaged slot has to survive byte for byte, either in a slot of the data file that was
  // reported as damaged or as a whole slot in ITEM.BAD. A crash may leave it in both, which
  // passes.
  for (uint32_t slot : img->damaged)
    in_file |= dat.compare(rt::kDataHeaderSize + size_t{slot - 1} * n, n,
                           sc.damaged_slot) == 0;
  bool in_bad = false;
  if (env.Contents(kItemBad, &bad)) {
    if (bad.size() % n != 0) return "ITEM.BAD holds a part slot";
    for (size_t at = 0; at < bad.size(); at += n)
      in_bad |= bad.compare(at, n, sc.damaged_slot) == 0;
  }
  if (!in_file && !in_bad)
    return "the damaged slot is neither in ITEM.DAT nor in ITEM.BAD";
  return "";
}

Scenario MakeScenario(WorkloadKind kind, int records) {
  FaultEnv env;
  UseEnv(&env);
  FileState state;
  std::vector<uint32_t> slots;
  rt::Status s = MakeBase(kind, records, &state, &slots);
  if (!s.ok()) std::abort();
  std::string damaged;
  ShapeBase(kind, &env, &state, &slots, &damaged);
  Scenario sc{kind, records, SaveFiles(env), Workload(kind, state, slots),
              0,    damaged};
  ReleaseEnv();
  // The count comes from a fresh environment loaded with the saved files, the same start
  // CheckCrashState uses, so a point means the same mutation in both.
  FaultEnv run_env;
  LoadFiles(sc.base, &run_env);
  UseEnv(&run_env);
  uint64_t before = run_env.mutations();
  WorkloadRun run = sc.workload.Run();
  // A run that stops early would give too low a count, and the later points would never be tried.
  if (run.reported != sc.workload.steps()) std::abort();
  sc.mutations = run_env.mutations() - before;
  ReleaseEnv();
  return sc;
}

std::vector<uint64_t> CrashPoints(const Scenario& sc, uint64_t max_points) {
  // One past the last mutation, so that a crash after the complete run is covered too.
  uint64_t last = sc.mutations + 1;
  std::vector<uint64_t> v;
  if (last <= max_points) {
    for (uint64_t n = 1; n <= last; ++n) v.push_back(n);
    return v;
  }
  uint64_t middle = max_points > 20 ? max_points - 20 : 1;
  for (uint64_t n = 1; n <= 10; ++n) v.push_back(n);
  // Spreads the middle points evenly between the first ten and the last ten. With last 1000 and
  // max_points 50, middle is 30 and the points run 11, 43, 76 up to 957, before 991 to 1000.
  for (uint64_t i = 0; i < middle; ++i)
    v.push_back(11 + (last - 21) * i / middle);
  for (uint64_t n = last - 9; n <= last; ++n) v.push_back(n);
  return v;
}

// Models 0 and 2 both drop unsynced data, but 0 syncs the directory first; 1 keeps unsynced data.
// From 3 on the outcome is random, with the directory synced first for odd models, so 3 and 5
// differ only by their seed.
void CrashByModel(FaultEnv* fault, TailEnv* tail, int model, uint32_t seed,
                  CrashStats* stats) {
  std::mt19937 rng(seed);
  if (model == 0) {
    fault->CrashAt(0);
    fault->SyncDir(kMemDir);
    fault->Crash(CrashMode::kDropUnsynced);
  } else if (model == 1) {
    fault->Crash(CrashMode::kKeepUnsynced);
  } else if (model == 2) {
    fault->Crash(CrashMode::kDropUnsynced);
  } else {
    if (model % 2) {
      fault->CrashAt(0);
      fault->SyncDir(kMemDir);
    }
    fault->Crash(CrashMode::kRandom, seed);
    // About half of the random crashes also try garbage tails; tails counts those where some were
    // really added.
    if (rng() % 2 && tail->GarbageTails(&rng) > 0) ++stats->tails;
  }
}

void CheckCrashState(const Scenario& sc, uint64_t point, int model,
                     CrashStats* stats) {
  FaultEnv fault;
  LoadFiles(sc.base, &fault);
  TailEnv tail(&fault);
  UseEnv(&tail);
  // Loading the base may have moved the counter already, so the point is counted from here.
  fault.CrashAt(fault.mutations() + point);
  WorkloadRun run = sc.workload.Run();
  rt::CloseAllFiles();
  // Made from the point, model and record count alone, so a reported failure can be repeated
  // exactly. Point 1, model 3 and 10 records give 1023770.
  uint32_t seed = uint32_t(point * 1000003u + model * 7919u + sc.records);
  CrashByModel(&fault, &tail, model, seed, stats);
  // The reopening goes straight to the crashed files, without the tail layer.
  UseEnv(&fault);
  FileImage img;
  std::string problem = CheckItems(sc, fault, &img);
  if (problem.empty() && MatchState(sc.workload.states(), run.reported,
                                    run.attempted, img.records) < 0) {
    problem = "records are none of the allowed states (" +
              std::to_string(img.records.size()) + " records; steps " +
              std::to_string(run.reported) + " reported, " +
              std::to_string(run.attempted) + " started)";
  }
  ++stats->states;
  // Only the first 20 failures are kept, while states goes on counting every check.
  if (!problem.empty() && stats->failures.size() < 20)
    stats->failures.push_back(std::string(WorkloadName(sc.kind)) + " of " +
                              std::to_string(sc.records) + " records, point " +
                              std::to_string(point) + ", model " +
                              std::to_string(model) + ": " + problem);
  ReleaseEnv();
}

}  // namespace hinv::testing
