// Damaged files: every byte of each file header flipped, each file cut at
// every length of its header and first records, key files swapped between
// files, taken from an older copy or removed, data files swapped. Each
// must open as the program opens it with a clear error (45) or after a key
// rebuild, never crash, and read back whole; the data file's bytes change
// only where a rebuild cuts off a torn last slot.
#include <cstdio>
#include <set>

#include <gtest/gtest.h>

#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/key_tree.h"
#include "tests/support/crash_harness.h"
#include "tests/support/integrity.h"

namespace hinv::testing {
namespace {

using rt::Status;

const std::string kItemDat = "/mem/ITEM.DAT";
const std::string kItemKey = "/mem/ITEM.KEY";
const std::string kCoverDat = "/mem/COVER.DAT";
const std::string kCoverKey = "/mem/COVER.KEY";

struct Base {
  FileSet files;
  FileState item_records;
};

// ITEM with 100 records (some deleted and changed) and COVER, an
// owner-protected file, with three.
const Base& TheBase() {
  static Base* base = [] {
    auto* b = new Base;
    FaultEnv env;
    UseEnv(&env);
    std::vector<uint32_t> slots;
    if (!MakeBase(WorkloadKind::kAdd, 100, &b->item_records, &slots).ok())
      std::abort();
    data::CoverRecord c;
    rt::DataFile f(data::CoverDef(), &c);
    if (!f.Create().ok()) std::abort();
    for (int i = 1; i <= 3; ++i) {
      c.Clear();
      c.TYPE = uint8_t(i);
      c.INS_DESC = std::string("Cover ") + char('A' + i);
      if (!f.Add().ok()) std::abort();
    }
    f.Close();
    b->files = SaveFiles(env);
    ReleaseEnv();
    return b;
  }();
  return *base;
}

struct Outcome {
  Status opened;
  std::string problem;
  FileImage image;
  FileSet after;
};

Outcome OpenDamaged(const FileSet& files, const rt::FileDef& def) {
  FaultEnv env;
  LoadFiles(files, &env);
  UseEnv(&env);
  Outcome o;
  o.problem = OpenAndCheck(def, &o.image, false, true, &o.opened);
  o.after = SaveFiles(env);
  ReleaseEnv();
  return o;
}

struct Tally {
  std::map<int, int> by_code;  // open result code -> cases
  int cases = 0;
  std::vector<std::string> failures;
  void Fail(const std::string& s) {
    if (failures.size() < 20) failures.push_back(s);
  }
  void Report(const char* what) {
    std::string codes;
    for (auto [code, n] : by_code)
      codes += " " + std::to_string(n) + " x " + std::to_string(code) + ";";
    std::printf("corruption %s: %d cases, opened with%s\n", what, cases,
                codes.c_str());
    for (const std::string& f : failures) ADD_FAILURE() << f;
  }
};

// The promises for one damaged set: a 45 names its reason and changes no
// byte; otherwise the file reads back whole, and its records are the
// original ones, or for a cut data file the whole slots before the cut.
void Judge(const std::string& what, const FileSet& damaged,
           const rt::FileDef& def, const std::string& dat,
           const std::vector<FileState>& allowed, bool may_cut_data,
           Tally* t) {
  Outcome o = OpenDamaged(damaged, def);
  ++t->cases;
  ++t->by_code[o.opened.code()];
  if (!o.problem.empty()) return t->Fail(what + ": " + o.problem);
  auto before = damaged.find(dat);
  auto after = o.after.find(dat);
  if (o.opened.code() == rt::kInvalidFile) {
    if (o.opened.text().size() <= std::string("Invalid Data File: ").size())
      t->Fail(what + ": 45 without a reason");
    if (o.after != damaged) t->Fail(what + ": a refused file was changed");
    return;
  }
  if (!o.opened.ok() && o.opened.code() != rt::kRebuildKeys)
    return t->Fail(what + ": open gave " + std::to_string(o.opened.code()) +
                   " " + o.opened.text());
  if (before == damaged.end() || after == o.after.end())
    return t->Fail(what + ": the data file is gone");
  if (after->second != before->second) {
    bool cut = may_cut_data && o.opened.code() == rt::kRebuildKeys &&
               before->second.compare(0, after->second.size(),
                                      after->second) == 0;
    if (!cut) t->Fail(what + ": the data file's bytes changed");
  }
  bool match = false;
  for (const FileState& s : allowed) match = match || s == o.image.records;
  if (!match && !allowed.empty())
    t->Fail(what + ": records differ (" +
            std::to_string(o.image.records.size()) + " read)");
}

FileSet With(const FileSet& base, const std::string& path,
             const std::string& bytes) {
  FileSet f = base;
  f[path] = bytes;
  return f;
}

TEST(Corruption, EveryHeaderByteFlipped) {
  const Base& b = TheBase();
  struct File {
    std::string path;
    const rt::FileDef* def;
    std::string dat;
    size_t header;
  };
  const File files[] = {
      {kItemDat, &data::ItemDef(), kItemDat, rt::kDataHeaderSize},
      {kItemKey, &data::ItemDef(), kItemDat, rt::kKeyPageSize},
      {kCoverDat, &data::CoverDef(), kCoverDat, rt::kDataHeaderSize},
      {kCoverKey, &data::CoverDef(), kCoverDat, rt::kKeyPageSize}};
  for (const File& f : files) {
    Tally t;
    const std::string& orig = b.files.at(f.path);
    std::vector<FileState> allowed;
    if (f.def == &data::ItemDef()) allowed = {b.item_records};
    for (size_t i = 0; i < f.header && i < orig.size(); ++i) {
      for (uint8_t mask : {0xFF, 0x01}) {
        if (mask == 0x01 && SanitizerRun()) continue;  // halves its time
        std::string bytes = orig;
        bytes[i] = char(uint8_t(bytes[i]) ^ mask);
        Judge(f.path + " byte " + std::to_string(i) + " ^ " +
                  std::to_string(mask),
              With(b.files, f.path, bytes), *f.def, f.dat, allowed, false, &t);
      }
    }
    t.Report(("header bytes flipped, " + f.path).c_str());
  }
}

TEST(Corruption, EveryCutOfHeaderAndFirstRecords) {
  const Base& b = TheBase();
  const std::string& dat = b.files.at(kItemDat);
  size_t slot = data::ItemDef().record_length + rt::kSlotOverhead;
  // Data file: a refusal while the header is short, then the whole slots
  // before the cut.
  Tally t;
  for (size_t len = 0; len <= rt::kDataHeaderSize + 4 * slot; ++len) {
    std::vector<FileState> allowed;
    if (len >= rt::kDataHeaderSize) {
      size_t whole = (len - rt::kDataHeaderSize) / slot;
      // The base's first slots are all live (the first deleted one is 3).
      FileState prefix;
      for (const std::string& r : b.item_records)
        if (ItemRecordId(r) <= int(whole))
          prefix.push_back(r);
      allowed = {prefix};
    }
    Judge("data cut at " + std::to_string(len),
          With(b.files, kItemDat, dat.substr(0, len)), data::ItemDef(),
          kItemDat, allowed, true, &t);
  }
  t.Report("data file cut");
  Tally k;
  const std::string& key = b.files.at(kItemKey);
  for (size_t len = 0; len <= 3 * rt::kKeyPageSize && len <= key.size();
       len += (len < rt::kKeyPageSize + 64 ? 1 : 61)) {
    Judge("key cut at " + std::to_string(len),
          With(b.files, kItemKey, key.substr(0, len)), data::ItemDef(),
          kItemDat, {b.item_records}, false, &k);
  }
  k.Report("key file cut");
}

TEST(Corruption, KeyFilesSwappedOldOrRemoved) {
  const Base& b = TheBase();
  Tally t;
  // Swapped between two files.
  FileSet swapped = b.files;
  std::swap(swapped[kItemKey], swapped[kCoverKey]);
  Judge("ITEM.KEY and COVER.KEY swapped", swapped, data::ItemDef(), kItemDat,
        {b.item_records}, false, &t);
  Judge("COVER.KEY and ITEM.KEY swapped", swapped, data::CoverDef(),
        kCoverDat, {}, false, &t);
  // Removed.
  FileSet removed = b.files;
  removed.erase(kItemKey);
  Judge("ITEM.KEY removed", removed, data::ItemDef(), kItemDat,
        {b.item_records}, false, &t);
  // An older copy: keys of the base, data after one more session of each
  // kind; and a copy taken in the middle of a session (dirty).
  for (WorkloadKind kind : {WorkloadKind::kAdd, WorkloadKind::kChange,
                            WorkloadKind::kDelete, WorkloadKind::kReorganise,
                            WorkloadKind::kSession}) {
    Scenario sc = MakeScenario(kind, 100);
    FaultEnv env;
    LoadFiles(sc.base, &env);
    UseEnv(&env);
    sc.workload.Run();
    FileSet later = SaveFiles(env);
    ReleaseEnv();
    FileSet old_keys = later;
    old_keys[kItemKey] = sc.base.at(kItemKey);
    Judge(std::string("keys older than the data, after ") + WorkloadName(kind),
          old_keys, data::ItemDef(), kItemDat, {sc.workload.states().back()},
          false, &t);
    // The other way round: data restored from an older copy.
    FileSet old_data = later;
    old_data[kItemDat] = sc.base.at(kItemDat);
    Judge(std::string("data older than the keys, after ") + WorkloadName(kind),
          old_data, data::ItemDef(), kItemDat, {sc.workload.states().front()},
          false, &t);
  }
  // Data files swapped: each refuses the other's layout and is not touched.
  FileSet data_swapped = b.files;
  std::swap(data_swapped[kItemDat], data_swapped[kCoverDat]);
  Judge("ITEM.DAT and COVER.DAT swapped", data_swapped, data::ItemDef(),
        kItemDat, {}, false, &t);
  Judge("COVER.DAT and ITEM.DAT swapped", data_swapped, data::CoverDef(),
        kCoverDat, {}, false, &t);
  t.Report("swapped, older and removed files");
  EXPECT_EQ(t.by_code[rt::kInvalidFile], 2);
}

}  // namespace
}  // namespace hinv::testing
