/*
 * Builds repeatable sequences of operations on an item file together with the records expected
 * after each step. MakeBase fills a file and returns its records and their slots; the Workload
 * constructor turns these and a kind into steps_ and states_, where step i leads from state i to
 * state i + 1. Run carries out the steps until one fails, and MatchState finds the expected state
 * that an image of the file equals. Records depend only on id and version, so expected bytes can
 * be made without reading the file.
 */
#include "tests/support/workloads.h"

#include <cstdio>
#include <cstring>

#include "tests/support/integrity.h"

namespace hinv::testing {

using rt::DataFile;
using rt::Status;

namespace {

const char* const kWords[] = {"Armchair",  "Bookcase",        "Camera",
                              "Desk lamp", "Electric kettle", "Fridge",
                              "Guitar",    "Hi-fi amplifier", "Ironing board",
                              "Jug",       "Kitchen scales",  "Laptop",
                              "Mirror"};

// The same id and version give the same field values. For id 3, version 0 is "Desk lamp" with
// ROOM_NO 4, COVER 2 and VALUE 411; version 2 is "Armchair v2" with 6, 4 and 413. SER_NO is
// ID00000003 in both, so a record keeps its identity through a change.
void Fill(data::ItemRecord& r, int id, int version) {
  r.Clear();
  char ser[16];
  std::snprintf(ser, sizeof ser, "ID%08d", id);
  std::string desc = kWords[(id + version * 5) % 13];
  if (version) desc += " v" + std::to_string(version);
  r.ITEM = desc;
  r.SER_NO = ser;
  r.ROOM_NO = uint8_t(1 + (id + version) % 9);
  r.OWNER = uint8_t(1 + id % 5);
  r.COVER = uint8_t(1 + (id * 7 + version) % 4);
  r.VALUE = int64_t(id) * 137 % 9999999 + version;
  r.DATE_ACQUIRD = 40000 + id;
  r.UPDATE_DATE = 45000 + version;
  r.LAST_TIME = id * 100 + version;
}

std::string Bytes(const data::ItemRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

}  // namespace

std::string ItemRecordBytes(int id, int version) {
  data::ItemRecord r;
  Fill(r, id, version);
  return Bytes(r);
}

int ItemRecordId(const std::string& record) {
  // SER_NO at offset 41: "ID" and eight digits.
  if (record.size() < 53 || record.compare(41, 2, "ID") != 0) return -1;
  return std::atoi(record.substr(43, 8).c_str());
}

const char* WorkloadName(WorkloadKind kind) {
  switch (kind) {
    case WorkloadKind::kAdd:
      return "add";
    case WorkloadKind::kChange:
      return "change";
    case WorkloadKind::kDelete:
      return "delete";
    case WorkloadKind::kReorganise:
      return "reorganise";
    case WorkloadKind::kReorganiseOpen:
      return "reorg open";
    case WorkloadKind::kRebuild:
      return "rebuild";
    case WorkloadKind::kCreate:
      return "create";
    case WorkloadKind::kSession:
      return "session";
    case WorkloadKind::kUpgrade:
      return "upgrade";
    case WorkloadKind::kReorganiseDamaged:
      return "reorg bad";
    case WorkloadKind::kRepairKeys:
      return "key repair";
  }
  return "?";
}

// A new kind has to be added here, in WorkloadName and in the constructor's switch.
std::vector<WorkloadKind> AllWorkloads() {
  return {WorkloadKind::kAdd,
          WorkloadKind::kChange,
          WorkloadKind::kDelete,
          WorkloadKind::kReorganise,
          WorkloadKind::kReorganiseOpen,
          WorkloadKind::kRebuild,
          WorkloadKind::kCreate,
          WorkloadKind::kSession,
          WorkloadKind::kUpgrade,
          WorkloadKind::kReorganiseDamaged,
          WorkloadKind::kRepairKeys};
}

bool WorkloadFits(WorkloadKind kind, int records) {
  // kCreate makes the file itself and MakeBase writes none for it, so only a count of 0 makes
  // sense.
  if (kind == WorkloadKind::kCreate) return records == 0;
  if (kind == WorkloadKind::kReorganiseDamaged ||
      kind == WorkloadKind::kRepairKeys)
    return records > 0;
  return true;
}

// One counter for the whole process, through which the handler tells the kRepairKeys step that it
// ran. That step sets it to 0 before its walk.
int& RebuildCalls() {
  static int calls = 0;
  return calls;
}

void RebuildKeysAtOnce(DataFile& f, const Status&) {
  ++RebuildCalls();
  f.BuildKeys();
}

// state and slots are cleared first and filled only once CheckOpenFile finds no problem, so they
// stay empty on an earlier error. They run in parallel: the record at an index of one lies in the
// slot at the same index of the other.
Status MakeBase(WorkloadKind kind, int records, FileState* state,
                std::vector<uint32_t>* slots) {
  state->clear();
  slots->clear();
  if (kind == WorkloadKind::kCreate) return Status::OK();
  data::ItemRecord r;
  DataFile f(data::ItemDef(), &r);
  Status s = f.Create();
  if (!s.ok()) return s;
  std::vector<uint32_t> all;
  for (int id = 1; id <= records; ++id) {
    Fill(r, id, 0);
    if (!(s = f.Add()).ok()) return s;
    // Ids start at 1, so the slot of id is all[id - 1].
    all.push_back(f.Pointer());
  }
  // Deleted and changed records among the kept ones, so that reorganise has
  // slots to drop and changed records to keep in place.
  if (records >= 100) {
    // With 100 records this deletes ids 3, 13 and so on to 93, and the next loop changes 5, 30, 55
    // and 80. Deleted ids end in 3 and changed ones in 0 or 5, so no change looks for a deleted
    // record; 90 remain.
    for (int id = 3; id <= records; id += 10) {
      if (!(s = f.GetAt(all[id - 1])).ok()) return s;
      if (!(s = f.Delete()).ok()) return s;
    }
    for (int id = 5; id <= records; id += 25) {
      if (!(s = f.GetAt(all[id - 1])).ok()) return s;
      // Version 1 is used only here. The workloads change records to version 2, so a change always
      // alters the bytes.
      Fill(r, id, 1);
      if (!(s = f.Change()).ok()) return s;
    }
  }
  FileImage img;
  // Has to come before Close, as it reads the open file. The result is what the file holds, not
  // what the loops meant to write.
  std::string p = CheckOpenFile(f, &img);
  if (!p.empty()) return Status(99, p);
  *state = img.records;
  *slots = img.slots;
  return f.Close();
}

// Each step adds one state, even without an effect, which keeps states_ one longer than steps_. It
// needs a state to start from, so the constructor pushes base first.
void Workload::AddStep(std::function<Status(DataFile&, data::ItemRecord&)> run,
                       std::function<void(FileState*)> effect) {
  steps_.push_back({std::move(run), effect != nullptr});
  FileState next = states_.back();
  if (effect) effect(&next);
  states_.push_back(std::move(next));
}

Workload::Workload(WorkloadKind kind, const FileState& base,
                   const std::vector<uint32_t>& base_slots)
    : kind_(kind) {
  states_.push_back(base);
  int next_id = 1;
  // New ids start above the highest in base. A record without a valid serial number gives -1 and
  // does not count.
  for (const std::string& r : base)
    next_id = std::max(next_id, ItemRecordId(r) + 1);
  // The middle record is the one to change or delete, so it has neighbours on both sides in a
  // larger base. base_slots must match base index for index.
  size_t mid = base.size() / 2;
  uint32_t target_slot = base.empty() ? 0 : base_slots[mid];
  int target_id = base.empty() ? 0 : ItemRecordId(base[mid]);

  auto open = [](DataFile& f, data::ItemRecord&) {
    return OpenAsProgram(f, false);
  };
  auto close = [](DataFile& f, data::ItemRecord&) { return f.Close(); };
  auto add = [&](int id) {
    // The step runs long after the constructor has returned, so it captures id by value. The
    // effect is applied at once, inside AddStep, and expects the new record at the end.
    AddStep(
        [id](DataFile& f, data::ItemRecord& r) {
          Fill(r, id, 0);
          return f.Add();
        },
        [id](FileState* st) { st->push_back(ItemRecordBytes(id, 0)); });
  };
  // Changes the current record (just added) or the one in a slot.
  auto change = [&](int id, uint32_t slot, size_t index) {
    AddStep(
        [id, slot](DataFile& f, data::ItemRecord& r) {
          // Slot 0 stands for the current record, so such a step must directly follow the one that
          // made the record current.
          if (slot) {
            Status s = f.GetAt(slot);
            if (!s.ok()) return s;
          }
          Fill(r, id, 2);
          return f.Change();
        },
        [id, index](FileState* st) { (*st)[index] = ItemRecordBytes(id, 2); });
  };
  auto remove = [&](uint32_t slot, size_t index) {
    AddStep(
        [slot](DataFile& f, data::ItemRecord&) {
          if (slot) {
            Status s = f.GetAt(slot);
            if (!s.ok()) return s;
          }
          return f.Delete();
        },
        [index](FileState* st) { st->erase(st->begin() + index); });
  };

  switch (kind) {
    case WorkloadKind::kAdd:
      AddStep(open, nullptr);
      add(next_id);
      AddStep(close, nullptr);
      break;
    case WorkloadKind::kChange:
      AddStep(open, nullptr);
      if (base.empty()) {
        add(next_id);
        change(next_id, 0, 0);
      } else {
        change(target_id, target_slot, mid);
      }
      AddStep(close, nullptr);
      break;
    case WorkloadKind::kDelete:
      AddStep(open, nullptr);
      if (base.empty()) {
        add(next_id);
        remove(0, 0);
      } else {
        remove(target_slot, mid);
      }
      AddStep(close, nullptr);
      break;
    case WorkloadKind::kReorganise:
    case WorkloadKind::kReorganiseDamaged:
      AddStep([](DataFile& f, data::ItemRecord&) { return f.Reorganise(); },
              nullptr);
      break;
    case WorkloadKind::kUpgrade:
      // Opening and closing must leave the records as they were, so all three states are equal.
      AddStep(open, nullptr);
      AddStep(close, nullptr);
      break;
    case WorkloadKind::kReorganiseOpen:
      // As after "Reorganise ALL files": the files are open when it runs.
      AddStep(open, nullptr);
      add(next_id);
      AddStep([](DataFile& f, data::ItemRecord&) { return f.Reorganise(); },
              nullptr);
      AddStep(close, nullptr);
      break;
    case WorkloadKind::kRebuild:
      AddStep(open, nullptr);
      AddStep([](DataFile& f, data::ItemRecord&) { return f.BuildKeys(); },
              nullptr);
      AddStep(close, nullptr);
      break;
    case WorkloadKind::kRepairKeys:
      // The walk meets the damaged page, the handler rebuilds the keys and
      // the walk goes on: it must find every record exactly once.
      AddStep(open, nullptr);
      AddStep(
          [live = base.size()](DataFile& f, data::ItemRecord&) {
            // The handler is set for the walk alone and removed before the results are looked at,
            // so no early return below leaves it in place.
            DataFile::SetKeysDamagedHandler(&RebuildKeysAtOnce);
            RebuildCalls() = 0;
            Status s = f.SetStart(1);
            size_t n = 0;
            while (s.ok() && (s = f.Next()).ok()) ++n;
            DataFile::SetKeysDamagedHandler(nullptr);
            // Running out of records is the normal end of the walk; another code is a real error
            // and is passed on.
            if (s.code() != rt::kRecordNotAvailable) return s;
            if (RebuildCalls() != 1)
              return Status(99, "the walk did not meet the damaged page once");
            if (n != live)
              return Status(99, "the walk found " + std::to_string(n) + " of " +
                                    std::to_string(live) + " records");
            return Status::OK();
          },
          nullptr);
      AddStep(close, nullptr);
      break;
    case WorkloadKind::kCreate:
      AddStep([](DataFile& f, data::ItemRecord&) { return f.Create(); },
              nullptr);
      AddStep(close, nullptr);
      break;
    case WorkloadKind::kSession: {
      AddStep(open, nullptr);
      size_t n = base.size();
      add(next_id);
      add(next_id + 1);
      // The two new records stand at indexes n and n + 1, and the second is still current. With a
      // base of 90, the change hits index 91, the delete index 45, and the last add brings the
      // total to 92.
      change(next_id + 1, 0, n + 1);
      if (base.empty()) {
        remove(0, n + 1);  // the record just changed
      } else {
        remove(target_slot, mid);
      }
      add(next_id + 2);
      AddStep(close, nullptr);
      break;
    }
  }
}

WorkloadRun Workload::Run() const {
  WorkloadRun run;
  data::ItemRecord r;
  DataFile f(data::ItemDef(), &r);
  bool failed = false;
  for (const Step& step : steps_) {
    // Counted before the step, while reported is counted after it. If the third step fails,
    // attempted is 3 and reported 2: the indexes of the states after and before that step.
    ++run.attempted;
    Status s = step.run(f, r);
    if (!s.ok()) {
      run.first_error = s;
      failed = true;
      break;
    }
    ++run.reported;
  }
  // The status of this Close is dropped so that first_error keeps the cause. When no step failed,
  // closing is left to the steps.
  if (failed) f.Close();
  return run;
}

// Both ends are included, and to may lie past the last state. Neighbouring states can be equal, as
// after an open; the lowest matching index is returned, or -1 for none.
int MatchState(const std::vector<FileState>& states, int from, int to,
               const FileState& image) {
  for (int i = from; i <= to && i < static_cast<int>(states.size()); ++i)
    if (states[i] == image) return i;
  return -1;
}

}  // namespace hinv::testing
