// Damaged key pages of every kind in ITEM.KEY of 3,000 records (four keys,
// each several leaves under an internal level): garbage in each page in
// turn, and damage that keeps the page checksums right, as a fault of the
// program itself would (a leaf chain run in a circle or onto itself, leaves
// out of order, a leaf's count changed, an entry naming another record, a
// deleted one or none, a child link sent to the wrong leaf). Each case is
// opened twice:
//   - as the program runs: the damage is met by a walk, the handler
//     rebuilds the keys at once and the walk goes on where it was, ending
//     with every record in every key in order;
//   - as `hinv check` sees it: VerifyKeys names the damage, a rebuild
//     repairs it and the walks find every record.
// No case may hang: every walk is bounded by the records it can find.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "data/files.h"
#include "runtime/base/crc32c.h"
#include "runtime/base/little_endian.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/key_tree.h"
#include "tests/support/crash_harness.h"
#include "tests/support/integrity.h"

namespace hinv::testing {
namespace {

using rt::Get16;
using rt::Get32;
using rt::kKeyPageSize;
using rt::Put16;
using rt::Put32;
using rt::Status;

const std::string kItemKey = "/mem/ITEM.KEY";

struct Base {
  FileSet files;
  FileState records;
  std::vector<uint32_t> slots;
};

const Base& TheBase() {
  static Base* base = [] {
    auto* b = new Base;
    FaultEnv env;
    UseEnv(&env);
    if (!MakeBase(WorkloadKind::kAdd, 3000, &b->records, &b->slots).ok())
      std::abort();
    b->files = SaveFiles(env);
    ReleaseEnv();
    return b;
  }();
  return *base;
}

// The pages of a key file, seen as the tree lays them out.
struct KeyPages {
  std::string bytes;
  uint8_t* page(uint32_t pno) {
    return reinterpret_cast<uint8_t*>(bytes.data()) + pno * kKeyPageSize;
  }
  uint32_t count() const { return uint32_t(bytes.size() / kKeyPageSize); }
  uint32_t root(int key) { return Get32(page(0) + 48 + 16 * key); }
  uint32_t height(int key) { return Get32(page(0) + 52 + 16 * key); }
  uint16_t entry_len(int key) { return Get16(page(0) + 60 + 16 * key); }
  // The leaves of a key in chain order, from the leftmost.
  std::vector<uint32_t> Leaves(int key) {
    uint32_t p = root(key);
    for (uint32_t h = height(key); h > 1; --h) p = Get32(page(p) + 16);
    std::vector<uint32_t> v;
    for (; p != 0 && v.size() < count(); p = Get32(page(p) + 4)) v.push_back(p);
    return v;
  }
  void Seal(uint32_t pno) { rt::SealKeyPage(pno, page(pno)); }
};

KeyPages BaseKeys() { return {TheBase().files.at(kItemKey)}; }

int handler_calls = 0;
void RebuildAtOnce(rt::DataFile& f, const Status&) {
  ++handler_calls;
  f.BuildKeys();
}

struct Tally {
  int cases = 0;
  int met_by_walk = 0;
  std::vector<std::string> failures;
  void Fail(const std::string& s) {
    if (failures.size() < 20) failures.push_back(s);
  }
};

// Both ways of meeting one damaged key file. Damage that only the end of a
// walk can see (a leaf's count made smaller, its last entries hidden) is
// found there: the walk that met it is incomplete, the keys are rebuilt at
// once, and the next walk finds every record.
void Judge(const std::string& what, const std::string& keys, Tally* t,
           bool seen_at_walk_end = false) {
  const Base& b = TheBase();
  FileSet files = b.files;
  files[kItemKey] = keys;
  ++t->cases;
  {
    // As the program runs.
    FaultEnv env;
    LoadFiles(files, &env);
    UseEnv(&env);
    rt::DataFile::SetKeysDamagedHandler(&RebuildAtOnce);
    handler_calls = 0;
    FileImage img;
    std::string p;
    if (seen_at_walk_end) {
      data::ItemRecord r;
      rt::DataFile f(data::ItemDef(), &r);
      if (!OpenAsProgram(f, false).ok()) p = "not opened";
      for (int key = 1; key <= 4 && p.empty(); ++key) {
        f.SetStart(key);
        for (size_t n = 0; f.Next().ok(); ++n)
          if (n > b.records.size()) p = "an endless walk";
      }
      f.Close();
      if (p.empty() && handler_calls != 1)
        p = "the walk's end did not see the damage";
    }
    if (p.empty()) p = OpenAndCheck(data::ItemDef(), &img, false);
    rt::DataFile::SetKeysDamagedHandler(nullptr);
    ReleaseEnv();
    if (!p.empty())
      t->Fail(what + ", as the program runs: " + p);
    else if (img.records != b.records)
      t->Fail(what + ", as the program runs: records differ");
    if (handler_calls > 1)
      t->Fail(what + ": rebuilt " + std::to_string(handler_calls) + " times");
    t->met_by_walk += handler_calls;
  }
  {
    // As the check tool sees it.
    FaultEnv env;
    LoadFiles(files, &env);
    UseEnv(&env);
    data::ItemRecord r;
    rt::DataFile f(data::ItemDef(), &r);
    Status s = f.Open();
    if (!s.ok()) {
      t->Fail(what + ": open gave " + s.text());
    } else {
      s = f.VerifyKeys();
      if (s.code() != rt::kKeysDamaged)
        t->Fail(what + ": VerifyKeys gave " + std::to_string(s.code()) + " " +
                s.text());
      if (!(s = f.BuildKeys()).ok()) t->Fail(what + ": rebuild: " + s.text());
      FileImage img;
      std::string p = CheckOpenFile(f, &img);
      if (!p.empty())
        t->Fail(what + ", after the repair: " + p);
      else if (img.records != b.records)
        t->Fail(what + ", after the repair: records differ");
      if (!f.VerifyKeys().ok()) t->Fail(what + ": repaired keys fail Verify");
    }
    ReleaseEnv();
  }
}

void Report(const char* what, const Tally& t) {
  std::printf("key damage %s: %d cases, %d met by a walk\n", what, t.cases,
              t.met_by_walk);
  for (const std::string& f : t.failures) ADD_FAILURE() << f;
}

TEST(KeyDamage, GarbageInEveryPage) {
  KeyPages base = BaseKeys();
  ASSERT_GT(base.count(), 20u);
  for (int key = 0; key < 4; ++key) ASSERT_GE(base.height(key), 2u);
  Tally t;
  for (uint32_t pno = 1; pno < base.count(); ++pno) {
    for (size_t at : {size_t{2}, size_t{12}, size_t{1000}, kKeyPageSize - 32}) {
      KeyPages k = base;
      for (size_t i = 0; i < 32 && at + i < kKeyPageSize; ++i)
        k.page(pno)[at + i] ^= uint8_t(0xA5 + i);
      Judge("32 bytes of page " + std::to_string(pno) + " at " +
                std::to_string(at),
            k.bytes, &t);
    }
  }
  Report("garbage", t);
  // Every leaf of every key is on a walk the check makes.
  EXPECT_GT(t.met_by_walk, t.cases / 2);
}

// Damage a fault of the program could make: each page checksum still right.
TEST(KeyDamage, SealedDamageToTheTreeItself) {
  const Base& b = TheBase();
  struct Case {
    const char* what;
    std::function<void(KeyPages&, int key)> damage;
    bool seen_at_walk_end = false;
  };
  const Case cases[] = {
      {"a leaf links back to the first leaf",
       [](KeyPages& k, int key) {
         auto l = k.Leaves(key);
         Put32(k.page(l[l.size() / 2]) + 4, l[0]);
         k.Seal(l[l.size() / 2]);
       }},
      {"a leaf links to itself",
       [](KeyPages& k, int key) {
         auto l = k.Leaves(key);
         Put32(k.page(l[1]) + 4, l[1]);
         Put32(k.page(l[1]) + 8, l[1]);
         k.Seal(l[1]);
       }},
      {"the last leaf links back to the first, which links back to it",
       [](KeyPages& k, int key) {
         auto l = k.Leaves(key);
         Put32(k.page(l.back()) + 4, l[0]);
         Put32(k.page(l[0]) + 8, l.back());
         k.Seal(l.back());
         k.Seal(l[0]);
       }},
      {"two leaves out of order",
       [](KeyPages& k, int key) {
         auto l = k.Leaves(key);
         // Swap the entries (count and contents) of leaves 1 and 2.
         uint8_t* a = k.page(l[1]);
         uint8_t* c = k.page(l[2]);
         std::string ta(reinterpret_cast<char*>(a + 16), kKeyPageSize - 16);
         std::memcpy(a + 16, c + 16, kKeyPageSize - 16);
         std::memcpy(c + 16, ta.data(), ta.size());
         uint16_t n = Get16(a + 2);
         Put16(a + 2, Get16(c + 2));
         Put16(c + 2, n);
         k.Seal(l[1]);
         k.Seal(l[2]);
       }},
      {"a leaf counts one entry less",
       [](KeyPages& k, int key) {
         auto l = k.Leaves(key);
         uint8_t* p = k.page(l[l.size() / 2]);
         Put16(p + 2, uint16_t(Get16(p + 2) - 1));
         k.Seal(l[l.size() / 2]);
       },
       true},
      {"an entry names another record",
       [&b](KeyPages& k, int key) {
         auto l = k.Leaves(key);
         uint8_t* p = k.page(l[0]);
         size_t e = k.entry_len(key);
         uint8_t* ptr = p + 16 + 3 * e + e - 4;  // big-endian pointer
         uint32_t other = b.slots[b.slots.size() / 2];
         for (int i = 0; i < 4; ++i) ptr[i] = uint8_t(other >> (24 - 8 * i));
         k.Seal(l[0]);
       }},
      {"an entry names a slot past the end",
       [](KeyPages& k, int key) {
         auto l = k.Leaves(key);
         uint8_t* p = k.page(l.back());
         size_t e = k.entry_len(key);
         std::memset(p + 16 + e - 4, 0x7F, 4);
         k.Seal(l.back());
       }},
      {"an entry names a deleted record",
       [](KeyPages& k, int key) {
         auto l = k.Leaves(key);
         uint8_t* p = k.page(l[1]);
         size_t e = k.entry_len(key);
         uint8_t* ptr = p + 16 + e - 4;
         uint32_t deleted = 3;  // the base deletes record 3
         for (int i = 0; i < 4; ++i) ptr[i] = uint8_t(deleted >> (24 - 8 * i));
         k.Seal(l[1]);
       }},
      {"a child link leads to the wrong leaf",
       [](KeyPages& k, int key) {
         uint32_t root = k.root(key);
         uint32_t h = k.height(key);
         uint32_t p = root;
         for (; h > 2; --h) p = Get32(k.page(p) + 16);
         Put32(k.page(p) + 16 + 4, Get32(k.page(p) + 16 + 8));
         k.Seal(p);
       }},
  };
  Tally t;
  for (const Case& c : cases) {
    for (int key = 0; key < 4; ++key) {
      KeyPages k = BaseKeys();
      c.damage(k, key);
      Judge(std::string(c.what) + ", key " + std::to_string(key + 1), k.bytes,
            &t, c.seen_at_walk_end);
    }
  }
  Report("sealed", t);
}

// A key file of the first format (pages without checksums) is rebuilt at
// open: 46, as any key file that does not match.
TEST(KeyDamage, KeyFileOfTheFirstFormatIsRebuilt) {
  const Base& b = TheBase();
  KeyPages k = BaseKeys();
  Put32(k.page(0) + 8, 1);
  size_t crc_at = 48 + 16 * 4;
  Put32(k.page(0) + crc_at, rt::Crc32c(k.page(0), crc_at));
  FileSet files = b.files;
  files[kItemKey] = k.bytes;
  FaultEnv env;
  LoadFiles(files, &env);
  UseEnv(&env);
  FileImage img;
  Status opened;
  EXPECT_EQ(OpenAndCheck(data::ItemDef(), &img, false, false, &opened), "");
  EXPECT_EQ(opened.code(), rt::kRebuildKeys);
  EXPECT_EQ(img.records, b.records);
  ReleaseEnv();
}

}  // namespace
}  // namespace hinv::testing
