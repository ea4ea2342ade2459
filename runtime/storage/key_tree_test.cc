// Key order and the B+tree at a size that splits pages over several levels,
// on the in-memory Env (no disk syncs, so it runs fast).
#include "runtime/storage/key_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/key_codec.h"
#include "tests/support/fault_env.h"

namespace hinv::rt {
namespace {

using data::ItemRecord;

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(KeyCodec, OrdersLongsDecimalsAndFoldedTextByBytes) {
  // A layout with one field of each kind, keyed on all of them in turn.
  FileDef def{"T",
              "T.DAT",
              "TST",
              0xA0,
              16,
              {{"TST:L", FieldType::kLong, 0, 4},
               {"TST:D", FieldType::kDecimal, 4, 4, 5, 2},
               {"TST:S", FieldType::kString, 8, 8}},
              {{"TST:L_KEY", 0x20, {1}},
               {"TST:D_KEY", 0x20, {2}},
               {"TST:S_KEY", 0x20, {3}}}};
  RecordBuffer a(def), b(def);
  // Also: each record matches its own value and not the other's.
  auto less = [&](int key) {
    KeyCodec c(def, def.keys[key]);
    std::vector<uint8_t> ea = c.Entry(a.data(), 1), eb = c.Entry(b.data(), 1);
    EXPECT_TRUE(c.ValueMatches(a.data(), ea.data()));
    EXPECT_TRUE(c.ValueMatches(b.data(), eb.data()));
    EXPECT_FALSE(c.ValueMatches(a.data(), eb.data()));
    return ea < eb;
  };
  LongField la(&a, 0), lb(&b, 0);
  for (auto [x, y] : {std::pair{-5, 3},
                      {-100000, -2},
                      {0, 1},
                      {65535, 65536},
                      {INT32_MIN, INT32_MAX}}) {
    la = x;
    lb = y;
    EXPECT_TRUE(less(0)) << x << " " << y;
  }
  DecimalField da(&a, 4, 5, 2), db(&b, 4, 5, 2);
  for (auto [x, y] : {std::pair<int64_t, int64_t>{-15000, -1},
                      {-1, 0},
                      {99, 100},
                      {0, 9999999}}) {
    da = x;
    db = y;
    EXPECT_TRUE(less(1)) << x << " " << y;
  }
  StringField sa(&a, 8, 8), sb(&b, 8, 8);
  for (auto [x, y] : {std::pair{"apple", "BANANA"},
                      {"Zed", "_x"},
                      {"ab", "abc"},
                      {"AB C", "ABC"}}) {
    sa = x;
    sb = y;
    EXPECT_TRUE(less(2)) << x << " " << y;
  }
  sa = "Kitchen";
  sb = "KITCHEN";
  KeyCodec c(def, def.keys[2]);
  std::vector<uint8_t> va(c.value_len()), vb(c.value_len());
  c.EncodeValue(a.data(), va.data());
  c.EncodeValue(b.data(), vb.data());
  EXPECT_EQ(va, vb);
}

// Text keys fold ASCII a-z and nothing else, and a record matches the
// folded value and nothing one bit away: every byte value at every place of
// a field long enough to be folded eight bytes at a time and then byte by
// byte (35 bytes: four blocks of eight and a tail of three).
TEST(KeyCodec, FoldsOnlyAsciiLowerCaseAtEveryPlace) {
  constexpr uint16_t kWidth = 35;
  FileDef def{"T",
              "T.DAT",
              "TST",
              0xA0,
              kWidth + 1,
              {{"TST:P", FieldType::kByte, 0, 1},
               {"TST:S", FieldType::kString, 1, kWidth}},
              {{"TST:S_KEY", 0x20, {2}}}};
  KeyCodec c(def, def.keys[0]);
  ASSERT_EQ(c.value_len(), kWidth);
  std::vector<uint8_t> record(kWidth + 1), value(kWidth);
  for (int place = 0; place < kWidth; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      // The neighbours hold the edges of the range, to catch a carry.
      for (int i = 0; i < kWidth; ++i) record[1 + i] = i % 2 ? 'z' : 0x7F;
      record[1 + place] = static_cast<uint8_t>(byte);
      c.EncodeValue(record.data(), value.data());
      uint8_t want = byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
      ASSERT_EQ(value[place], want) << "byte " << byte << " at " << place;
      ASSERT_TRUE(c.ValueMatches(record.data(), value.data()));
      value[place] ^= 1;
      ASSERT_FALSE(c.ValueMatches(record.data(), value.data()));
      value[place] ^= 1;
      for (int i = 0; i < kWidth; ++i) {
        if (i == place) continue;
        ASSERT_EQ(value[i], i % 2 ? 'Z' : 0x7F) << "next to " << place;
      }
    }
  }
}

// Eviction writes back in batches, neighbouring pages in one write: every
// page must reach its own place with its own bytes, a page is clean only
// once written, and a write that fails evicts nothing and leaves the pages
// it did not write dirty, so a later flush still writes them.
TEST(PageCache, BatchedWriteBackPutsEveryPageInItsPlace) {
  testing::FaultEnv env;
  std::unique_ptr<File> file;
  ASSERT_TRUE(env.Open("/mem/T.KEY", OpenMode::kCreateTruncate, &file).ok());
  constexpr size_t kCapacity = 32;
  PageCache cache(file.get(), kCapacity);
  auto fill = [](uint8_t* pg, uint32_t pno, int round) {
    for (size_t i = 16; i < kKeyPageSize; ++i)
      pg[i] = uint8_t(pno * 7 + i + round);
  };
  // Pages 1..40 made in order (neighbours), then every third changed again:
  // runs and single pages mixed, with trims in between.
  constexpr uint32_t kPages = 40;
  for (uint32_t want = 1; want <= kPages; ++want) {
    uint32_t pno;
    uint8_t* pg = cache.Allocate(&pno);
    ASSERT_EQ(pno, want);
    fill(pg, pno, 0);
    ASSERT_TRUE(cache.Trim().ok());
    ASSERT_LE(cache.cached(), kCapacity);
  }
  for (uint32_t pno = 3; pno <= kPages; pno += 3) {
    uint8_t* pg;
    ASSERT_TRUE(cache.Get(pno, &pg).ok());
    fill(pg, pno, 1);
    cache.MarkDirty(pno);
    ASSERT_TRUE(cache.Trim().ok());
  }
  // A write that fails during a trim: nothing is evicted, and what it did
  // not write is written by the flush once the disk works again.
  for (uint32_t pno = 1; pno <= kPages; pno += 4) {
    uint8_t* pg;
    ASSERT_TRUE(cache.Get(pno, &pg).ok());
    fill(pg, pno, 2);
    cache.MarkDirty(pno);
  }
  const size_t before = cache.cached();
  testing::FaultEnv::Fault f;
  f.op = testing::FaultEnv::Op::kWrite;
  env.FailAt(f);
  EXPECT_FALSE(cache.Trim().ok());
  EXPECT_EQ(cache.cached(), before);
  env.ClearFaults();
  ASSERT_TRUE(cache.Flush().ok());

  PageCache fresh(file.get(), kCapacity);
  fresh.set_page_count(kPages + 1);
  for (uint32_t pno = 1; pno <= kPages; ++pno) {
    SCOPED_TRACE(pno);
    int round = (pno - 1) % 4 == 0 ? 2 : pno % 3 == 0 ? 1 : 0;
    uint8_t want[kKeyPageSize] = {};
    fill(want, pno, round);
    uint8_t* pg;
    ASSERT_TRUE(fresh.Get(pno, &pg).ok());  // its checksum holds
    EXPECT_EQ(0, std::memcmp(pg + 16, want + 16, kKeyPageSize - 16));
    ASSERT_TRUE(fresh.Trim().ok());
  }
}

class BigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFile::SetEnv(&env_);
    DataFile::SetDirectory("/mem");
    ASSERT_TRUE(file_.Create().ok()) << ErrorText();
  }
  void TearDown() override {
    CloseAllFiles();
    DataFile::SetEnv(nullptr);
    DataFile::SetDirectory(".");
  }

  testing::FaultEnv env_;
  ItemRecord rec_;
  DataFile file_{data::ItemDef(), &rec_};
};

// A build leaves room in every leaf: adds spread over the whole key range
// right after a rebuild fit into their leaves, and the key file gains no
// page.
TEST_F(BigFileTest, AddsAfterARebuildSplitNoLeaf) {
  auto key_file_size = [&] {
    std::unique_ptr<File> f;
    uint64_t size = 0;
    EXPECT_TRUE(env_.Open("/mem/ITEM.KEY", OpenMode::kReadOnly, &f).ok());
    EXPECT_TRUE(f->Size(&size).ok());
    return size;
  };
  constexpr int kItems = 20000;
  ASSERT_TRUE(file_.BeginBulkLoad().ok());
  for (int i = 0; i < kItems; ++i) {
    rec_.Clear();
    rec_.ITEM = "Item " + std::to_string(100000 + i * 10);
    rec_.ROOM_NO = uint8_t(1 + i % 20);
    rec_.OWNER = uint8_t(1 + i % 6);
    rec_.COVER = uint8_t(1 + i % 10);
    ASSERT_TRUE(file_.Add().ok()) << ErrorText();
  }
  ASSERT_TRUE(file_.EndBulkLoad().ok()) << ErrorText();
  ASSERT_TRUE(file_.Close().ok());
  const uint64_t built = key_file_size();
  ASSERT_TRUE(file_.Open().ok()) << ErrorText();
  // One add between every 500 items: each lands in a different leaf of
  // every key.
  for (int i = 0; i < kItems; i += 500) {
    rec_.Clear();
    rec_.ITEM = "Item " + std::to_string(100000 + i * 10 + 5);
    rec_.ROOM_NO = uint8_t(1 + i % 20);
    rec_.OWNER = uint8_t(1 + i % 6);
    rec_.COVER = uint8_t(1 + i % 10);
    ASSERT_TRUE(file_.Add().ok()) << ErrorText();
  }
  ASSERT_TRUE(file_.Close().ok());
  EXPECT_EQ(key_file_size(), built);
  ASSERT_TRUE(file_.Open().ok()) << ErrorText();
  EXPECT_EQ(file_.Records(), uint32_t(kItems + kItems / 500));
}

// Adds, deletes and changes at random against a model, through page splits
// in all four keys, then compares every key's order with the model after
// the session, after a reopen and after a rebuild.
TEST_F(BigFileTest, RandomWorkloadMatchesAModelInEveryKey) {
  std::mt19937 rng(42);
  std::map<uint32_t, std::string> model;  // pointer -> description
  auto name = [&] { return "Item " + std::to_string(rng() % 3000); };
  for (int i = 0; i < 30000; ++i) {
    uint32_t op = rng() % 10;
    if (op < 7 || model.empty()) {
      rec_.Clear();
      rec_.ITEM = name();
      rec_.ROOM_NO = uint8_t(rng() % 9);
      rec_.OWNER = uint8_t(rng() % 4);
      rec_.COVER = uint8_t(rng() % 6);
      ASSERT_TRUE(file_.Add().ok()) << ErrorText();
      model[file_.Pointer()] = Trim(rec_.ITEM);
    } else {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      ASSERT_TRUE(file_.GetAt(it->first).ok());
      if (op < 9) {
        ASSERT_TRUE(file_.Delete().ok());
        model.erase(it);
      } else {
        rec_.ITEM = name();
        rec_.ROOM_NO = uint8_t(rng() % 9);
        ASSERT_TRUE(file_.Change().ok());
        it->second = Trim(rec_.ITEM);
      }
    }
  }
  // The expected order of ITEM_KEY: description, then pointer.
  std::vector<std::pair<std::string, uint32_t>> want;
  for (auto& [p, n] : model) want.push_back({n, p});
  std::sort(want.begin(), want.end());
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(file_.Records(), model.size());
    std::vector<std::pair<std::string, uint32_t>> got;
    ASSERT_TRUE(file_.SetStart(ItemRecord::ITEM_KEY).ok());
    while (file_.Next().ok()) got.push_back({Trim(rec_.ITEM), file_.Pointer()});
    EXPECT_EQ(got, want);
    std::vector<std::pair<std::string, uint32_t>> back;
    ASSERT_TRUE(file_.SetEnd(ItemRecord::ITEM_KEY).ok());
    while (file_.Previous().ok())
      back.push_back({Trim(rec_.ITEM), file_.Pointer()});
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
    for (int key = 2; key <= 4; ++key) {
      std::vector<std::string> keys;
      ASSERT_TRUE(file_.SetStart(key).ok());
      while (file_.Next().ok()) {
        uint8_t first = key == 2   ? rec_.OWNER.get()
                        : key == 3 ? rec_.ROOM_NO.get()
                                   : rec_.COVER.get();
        keys.push_back(std::string(1, char(first)) + Trim(rec_.ITEM));
      }
      EXPECT_EQ(keys.size(), model.size());
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << key;
    }
    // Positioning in the middle of a run of equal values.
    auto mid = want[want.size() / 2];
    rec_.Clear();
    rec_.ITEM = mid.first;
    ASSERT_TRUE(file_.SetAt(ItemRecord::ITEM_KEY, mid.second).ok());
    ASSERT_TRUE(file_.Next().ok());
    EXPECT_EQ(file_.Pointer(), mid.second);
  };
  check("in session");
  ASSERT_TRUE(file_.Close().ok());
  ASSERT_TRUE(file_.Open().ok()) << ErrorText();
  check("after reopen");
  ASSERT_TRUE(file_.BuildKeys().ok());
  check("after rebuild");
  ASSERT_TRUE(file_.Reorganise().ok());
  if (!file_.is_open()) {
    ASSERT_TRUE(file_.Open().ok());
  }
  EXPECT_EQ(file_.Records(), model.size());
  std::vector<std::string> phys, want_phys;
  for (auto& [p, n] : model) want_phys.push_back(n);
  ASSERT_TRUE(file_.SetPhysical().ok());
  while (file_.Next().ok()) phys.push_back(Trim(rec_.ITEM));
  EXPECT_EQ(phys, want_phys);
}

// A key file damaged after a clean close (its header still sound) must not
// crash or hang the engine: calls succeed, miss, or give 46, and a rebuild
// makes everything right.
TEST(DamagedKeys, GarbagePagesNeverCrashAndRebuildRepairs) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    testing::FaultEnv env;
    DataFile::SetEnv(&env);
    DataFile::SetDirectory("/mem");
    data::OwnersRecord rec;
    DataFile f(data::OwnersDef(), &rec);
    ASSERT_TRUE(f.Create().ok());
    for (int i = 1; i <= 250; ++i) {
      rec.Clear();
      rec.OWNER = "Owner " + std::to_string(i * 37 % 1000);
      rec.OWNER_ID = uint8_t(i);
      ASSERT_TRUE(f.Add().ok());
    }
    ASSERT_TRUE(f.Close().ok());
    std::string keys;
    ASSERT_TRUE(env.Contents("/mem/OWNERS.KEY", &keys));
    std::mt19937 rng(seed);
    for (int i = 0; i < 40; ++i) {
      size_t at = 4096 + rng() % (keys.size() - 4096);
      keys[at] = char(rng());
    }
    env.SetContents("/mem/OWNERS.KEY", keys);
    ASSERT_TRUE(f.Open().ok());
    auto fine = [](const Status& s) {
      return s.ok() || s.code() == kRebuildKeys ||
             s.code() == kRecordNotAvailable || s.code() == kRecordNotFound ||
             s.code() == kDuplicateKey;
    };
    for (int key = 1; key <= 2; ++key) {
      if (!f.SetStart(key).ok()) continue;
      for (int n = 0; n < 1000 && f.Next().ok(); ++n) {
      }
      EXPECT_TRUE(fine(f.SetEnd(key)));
      for (int n = 0; n < 1000 && f.Previous().ok(); ++n) {
      }
      EXPECT_TRUE(fine(Status(ErrorCode(), "")));
    }
    for (int i = 1; i <= 20; ++i) {
      rec.Clear();
      rec.OWNER_ID = uint8_t(i * 11);
      EXPECT_TRUE(fine(f.Get(data::OwnersRecord::OWNER_ID_KEY)));
      rec.OWNER = "New " + std::to_string(i);
      rec.OWNER_ID = uint8_t(250 + i % 5);
      EXPECT_TRUE(fine(f.Add()));
      EXPECT_TRUE(fine(f.GetAt(uint32_t(i))));
      if (f.Pointer()) {
        EXPECT_TRUE(fine(f.Delete()));
      }
    }
    f.Close();
    Status s = f.Open();
    if (s.code() == kRebuildKeys || seed % 2) s = f.BuildKeys();
    ASSERT_TRUE(s.ok()) << s.text();
    uint32_t n = 0;
    ASSERT_TRUE(f.SetStart(data::OwnersRecord::OWNER_KEY).ok());
    while (f.Next().ok()) ++n;
    EXPECT_EQ(n, f.Records());
    f.Close();
    DataFile::SetEnv(nullptr);
    DataFile::SetDirectory(".");
  }
}

}  // namespace
}  // namespace hinv::rt
