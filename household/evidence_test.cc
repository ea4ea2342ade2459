// The evidence rules on real files and, through the FaultEnv, under crashes
// and I/O errors at every mutating call of adding and removing evidence.
#include "household/evidence.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "data/evidence.h"
#include "data/files.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"
#include "tests/support/crash_harness.h"
#include "tests/support/failing_read_env.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

namespace hinv::household {
namespace {

namespace fs = std::filesystem;
using testing::FaultEnv;

std::string Sha(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : d) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Three items in a real folder, EVIDENCE.DAT empty.
class EvidenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::DataFile::SetDirectory(dir_.path());
    for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Create().ok());
    for (const char* name : {"Clock", "Lamp", "Sofa"}) {
      data::ITE.Clear();
      data::ITE.ITEM = name;
      data::ITE.VALUE = 60000;
      ASSERT_TRUE(data::ITEM.Add().ok());
      refs_.push_back(CurrentItemRef());
    }
    receipt_ = dir_.File("receipt.pdf");
    WriteFile(receipt_, "%PDF receipt of the clock");
  }
  void TearDown() override {
    rt::CloseAllFiles();
    rt::DataFile::SetDirectory(".");
  }
  std::string Stored(const std::string& name) {
    return dir_.File("evidence/" + name);
  }

  testing::TempDir dir_;
  std::vector<uint32_t> refs_;
  std::string receipt_;
};

TEST_F(EvidenceTest, TheSameFileOnTwoItemsIsStoredOnce) {
  EvidencePiece a, b;
  ASSERT_TRUE(AddEvidence(refs_[0], receipt_, 2, "till slip", &a).ok());
  ASSERT_TRUE(AddEvidence(refs_[1], receipt_, 1, "", &b).ok());
  EXPECT_EQ(a.sha256, Sha("%PDF receipt of the clock"));
  EXPECT_EQ(a.stored_name, b.stored_name);
  EXPECT_EQ(a.original_name, "receipt.pdf");
  EXPECT_EQ(a.size, 25u);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_.File("evidence"))) {
    ++files;
    EXPECT_EQ(e.path().filename(), a.stored_name);
  }
  EXPECT_EQ(files, 1);
  // The source is only read.
  EXPECT_TRUE(fs::exists(receipt_));

  std::vector<EvidencePiece> pieces;
  ASSERT_TRUE(ItemEvidence(refs_[0], &pieces).ok());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].note, "till slip");
  EXPECT_EQ(Summarise(pieces).receipt, true);
  ASSERT_TRUE(ItemEvidence(refs_[2], &pieces).ok());
  EXPECT_TRUE(pieces.empty());
}

TEST_F(EvidenceTest, RefusedFilesSayWhy) {
  const std::string big = dir_.File("big.bin");
  { std::ofstream(big, std::ios::binary); }
  fs::resize_file(big, rt::kMaxEvidenceBytes + 1);
  const std::string fifo = dir_.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    uint8_t kind;
    std::string note;
    std::string says;
  } cases[] = {
      {dir_.File("nothing.jpg"), 1, "", "no such file"},
      {dir_.path(), 1, "", "not a regular file"},
      {fifo, 1, "", "not a regular file"},
      {big, 1, "", "larger than 100 MB"},
      {receipt_, 9, "", "unknown kind"},
      {receipt_, 1, std::string(41, 'x'), "longer than 40"},
  };
  for (const Case& c : cases) {
    rt::Status s = AddEvidence(refs_[0], c.path, c.kind, c.note, nullptr);
    EXPECT_EQ(s.code(), rt::kEvidenceRefused) << c.path;
    EXPECT_NE(s.text().find(c.says), std::string::npos) << s.text();
  }
  EXPECT_EQ(data::EVIDENCE.Records(), 0u);
  if (fs::exists(dir_.File("evidence"))) {
    EXPECT_TRUE(fs::is_empty(dir_.File("evidence")));
  }
}

TEST_F(EvidenceTest, ALinkAtATemporaryNameIsNeverWrittenThrough) {
  EvidencePiece p;
  ASSERT_TRUE(AddEvidence(refs_[0], receipt_, 2, "", &p).ok());
  const std::string victim = dir_.File("victim");
  WriteFile(victim, "keep me");
  for (int n = 0; n < 4; ++n)
    fs::create_symlink(
        victim, dir_.File("evidence/.incoming-" + std::to_string(::getpid()) +
                          "-" + std::to_string(n)));
  WriteFile(dir_.File("photo.jpg"), "a photo");
  ASSERT_TRUE(AddEvidence(refs_[1], dir_.File("photo.jpg"), 1, "", &p).ok());
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "keep me");
}

TEST_F(EvidenceTest, AChangedStoredFileIsReportedAndNeverReplaced) {
  EvidencePiece a, b;
  ASSERT_TRUE(AddEvidence(refs_[0], receipt_, 2, "", &a).ok());
  WriteFile(dir_.File("photo.jpg"), "a photo");
  ASSERT_TRUE(AddEvidence(refs_[1], dir_.File("photo.jpg"), 1, "", &b).ok());
  WriteFile(Stored(a.stored_name), "tampered");
  fs::remove(Stored(b.stored_name));
  WriteFile(dir_.File("evidence/stray.txt"), "not ours");

  EXPECT_EQ(StoredStateOf(a), rt::StoredState::kChanged);
  EXPECT_EQ(StoredStateOf(b), rt::StoredState::kMissing);
  StoreReport report;
  ASSERT_TRUE(CheckStore(&report).ok());
  EXPECT_EQ(report.changed, std::vector<std::string>{a.stored_name});
  EXPECT_EQ(report.missing, std::vector<std::string>{b.stored_name});
  EXPECT_TRUE(report.unreferenced.empty());
  EXPECT_EQ(report.foreign, std::vector<std::string>{"stray.txt"});
  EXPECT_FALSE(report.sound());

  // Adding the same receipt again does not put the changed copy right.
  rt::Status s = AddEvidence(refs_[2], receipt_, 2, "", nullptr);
  EXPECT_EQ(s.code(), rt::kEvidenceRefused);
  EXPECT_NE(s.text().find("changed outside HINV"), std::string::npos);
  std::ifstream in(Stored(a.stored_name));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "tampered");
}

TEST_F(EvidenceTest, ReorganiseKeepsReferencesAndRemovesOnlyUnusedFiles) {
  EvidencePiece a, b, c;
  WriteFile(dir_.File("photo.jpg"), "a photo");
  WriteFile(dir_.File("manual.pdf"), "a manual");
  ASSERT_TRUE(AddEvidence(refs_[2], receipt_, 2, "", &a).ok());
  ASSERT_TRUE(AddEvidence(refs_[1], receipt_, 2, "", &b).ok());
  ASSERT_TRUE(AddEvidence(refs_[0], dir_.File("photo.jpg"), 1, "", &c).ok());
  EvidencePiece manual;
  ASSERT_TRUE(
      AddEvidence(refs_[0], dir_.File("manual.pdf"), 4, "", &manual).ok());
  WriteFile(dir_.File("evidence/.incoming-1-0"), "half");
  // Files HINV did not make, one with the form of a stored name.
  const std::string not_ours[] = {"junk", std::string(64, 'a')};
  for (const std::string& name : not_ours)
    WriteFile(dir_.File("evidence/" + name), "the user's");

  // The sofa and the manual go; the receipt stays for the lamp.
  ASSERT_TRUE(GetItemByRef(refs_[2]).ok());
  ASSERT_TRUE(data::ITEM.Delete().ok());
  ASSERT_TRUE(RemoveItemEvidence(refs_[2]).ok());
  ASSERT_TRUE(RemoveEvidence(manual.pointer).ok());
  // Not before the reorganisation.
  EXPECT_TRUE(fs::exists(Stored(manual.stored_name)));
  StoreReport report;
  ASSERT_TRUE(CheckStore(&report).ok());
  EXPECT_EQ(report.unreferenced,
            (std::vector<std::string>{manual.stored_name, ".incoming-1-0"}));
  EXPECT_EQ(report.foreign.size(), 2u);

  for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Reorganise().ok());
  int removed = 0;
  ASSERT_TRUE(SweepUnusedFiles(&removed).ok());
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(fs::exists(Stored(manual.stored_name)));
  EXPECT_FALSE(fs::exists(dir_.File("evidence/.incoming-1-0")));
  EXPECT_TRUE(fs::exists(Stored(a.stored_name)));
  EXPECT_TRUE(fs::exists(Stored(c.stored_name)));
  for (const std::string& name : not_ours)
    EXPECT_TRUE(fs::exists(dir_.File("evidence/" + name))) << name;

  std::vector<EvidencePiece> pieces;
  ASSERT_TRUE(AllEvidence(&pieces).ok());
  ASSERT_EQ(pieces.size(), 2u);
  for (const EvidencePiece& p : pieces) {
    ASSERT_TRUE(GetItemByRef(p.item_ref).ok()) << p.item_ref;
    EXPECT_EQ(rt::TrimRight(data::ITE.ITEM.get()),
              p.item_ref == refs_[1] ? "Lamp" : "Clock");
    EXPECT_EQ(StoredStateOf(p), rt::StoredState::kSound);
  }
}

// Evidence kept when its item was deleted is listed by the check, and its
// reference is never given to an item added later: not after the newest
// item went, not after a reorganise, not once every item has gone.
TEST_F(EvidenceTest, EvidenceOfADeletedItemIsListedAndNeverPassesOn) {
  ASSERT_TRUE(AddEvidence(refs_[2], receipt_, 2, "sofa", nullptr).ok());
  ASSERT_TRUE(AddEvidence(refs_[0], receipt_, 2, "clock", nullptr).ok());
  StoreReport report;
  ASSERT_TRUE(CheckStore(&report).ok());
  EXPECT_TRUE(report.without_item.empty());

  ASSERT_TRUE(GetItemByRef(refs_[2]).ok());
  ASSERT_TRUE(data::ITEM.Delete().ok());
  ASSERT_TRUE(CheckStore(&report).ok());
  EXPECT_EQ(report.without_item, std::vector<uint32_t>{refs_[2]});
  EXPECT_TRUE(report.sound());

  uint32_t newest = refs_[2];
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      for (uint32_t ref : {refs_[0], refs_[1], newest}) {
        ASSERT_TRUE(GetItemByRef(ref).ok());
        ASSERT_TRUE(data::ITEM.Delete().ok());
      }
    }
    for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Reorganise().ok());
    data::ITE.Clear();
    data::ITE.ITEM = "Table";
    ASSERT_TRUE(data::ITEM.Add().ok());
    const uint32_t table = CurrentItemRef();
    EXPECT_GT(table, newest) << "round " << round;
    newest = table;
    std::vector<EvidencePiece> pieces;
    ASSERT_TRUE(ItemEvidence(table, &pieces).ok());
    EXPECT_TRUE(pieces.empty()) << "round " << round;
  }
  ASSERT_TRUE(CheckStore(&report).ok());
  EXPECT_EQ(report.without_item, (std::vector<uint32_t>{refs_[0], refs_[2]}));
}

// An item's reference names it for as long as it exists: deleting an
// earlier item and reorganising moves the others to other slots, and an
// item added afterwards is new, but every piece still belongs to its item.
TEST_F(EvidenceTest, ReferencesOutliveAReorganiseAfterAnEarlierItemGoes) {
  WriteFile(dir_.File("photo.jpg"), "a photo");
  ASSERT_TRUE(AddEvidence(refs_[1], receipt_, 2, "lamp", nullptr).ok());
  ASSERT_TRUE(
      AddEvidence(refs_[2], dir_.File("photo.jpg"), 1, "sofa", nullptr).ok());
  ASSERT_TRUE(GetItemByRef(refs_[0]).ok());
  ASSERT_TRUE(data::ITEM.Delete().ok());
  for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Reorganise().ok());
  data::ITE.Clear();
  data::ITE.ITEM = "Table";
  ASSERT_TRUE(data::ITEM.Add().ok());
  const uint32_t table = CurrentItemRef();

  EXPECT_EQ(GetItemByRef(refs_[0]).code(), rt::kRecordNotFound);
  std::vector<EvidencePiece> pieces;
  ASSERT_TRUE(ItemEvidence(table, &pieces).ok());
  EXPECT_TRUE(pieces.empty()) << "the new item has " << pieces[0].note;
  ASSERT_TRUE(AllEvidence(&pieces).ok());
  ASSERT_EQ(pieces.size(), 2u);
  for (const EvidencePiece& p : pieces) {
    ASSERT_TRUE(GetItemByRef(p.item_ref).ok()) << p.note;
    EXPECT_EQ(CurrentItemRef(), p.item_ref);
    EXPECT_EQ(rt::TrimRight(data::ITE.ITEM.get()),
              p.note == "lamp" ? "Lamp" : "Sofa");
  }
}

// EVIDENCE.DAT of version 1 kept the item's slot. Its first open with the
// items open gives each piece the record number of the item in that slot,
// once; the evidence of an empty slot is kept with no item. Without the
// items it is refused and left as it was.
TEST_F(EvidenceTest, AnOldEvidenceFileTakesTheItemsRecordNumbersOnce) {
  // The clock goes and the items move up a slot: the lamp to 1, the sofa
  // to 2.
  ASSERT_TRUE(GetItemByRef(refs_[0]).ok());
  ASSERT_TRUE(data::ITEM.Delete().ok());
  ASSERT_TRUE(data::ITEM.Reorganise().ok());
  ASSERT_TRUE(data::EVIDENCE.Close().ok());
  fs::remove(dir_.File("EVIDENCE.DAT"));
  fs::remove(dir_.File("EVIDENCE.KEY"));
  struct OldRecord : rt::RecordBuffer {
    OldRecord() : rt::RecordBuffer(data::EvidenceDefVersion1()) {}
    rt::LongField ITEM_REF{this, Field("EVI:ITEM_REF")};
    rt::ByteField KIND{this, Field("EVI:KIND")};
    rt::StringField NOTE{this, Field("EVI:NOTE")};
  } old;
  rt::DataFile v1(data::EvidenceDefVersion1(), &old);
  ASSERT_TRUE(v1.Create().ok());
  for (auto [slot, note] :
       {std::pair<int, const char*>{1, "lamp"}, {2, "sofa"}, {3, "gone"}}) {
    old.Clear();
    old.ITEM_REF = slot;
    old.KIND = 2;
    old.NOTE = note;
    ASSERT_TRUE(v1.Add().ok());
  }
  ASSERT_TRUE(v1.Close().ok());
  const std::string before = dir_.File("EVIDENCE.DAT");
  auto bytes = [&] {
    std::ifstream in(before, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string version1 = bytes();

  // Without its items it is not upgraded.
  ASSERT_TRUE(data::ITEM.Close().ok());
  fs::rename(dir_.File("ITEM.DAT"), dir_.File("ITEM.AWAY"));
  rt::Status s = data::EVIDENCE.Open();
  EXPECT_EQ(s.code(), rt::kFileNotFound);
  EXPECT_NE(s.text().find("upgraded with the items of ITEM.DAT"),
            std::string::npos)
      << s.text();
  EXPECT_FALSE(data::EVIDENCE.is_open());
  EXPECT_EQ(bytes(), version1);
  fs::rename(dir_.File("ITEM.AWAY"), dir_.File("ITEM.DAT"));

  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "first open" : "second open");
    s = data::EVIDENCE.Open();
    if (s.code() == rt::kRebuildKeys) s = data::EVIDENCE.BuildKeys();
    ASSERT_TRUE(s.ok()) << s.text();
    EXPECT_EQ(data::EVIDENCE.VersionUpgradedFrom(), open == 0 ? 1 : 0);
    EXPECT_FALSE(data::ITEM.is_open()) << "opened for the upgrade only";
    ASSERT_TRUE(data::ITEM.Open().ok());
    std::vector<EvidencePiece> pieces;
    ASSERT_TRUE(AllEvidence(&pieces).ok());
    std::map<std::string, std::string> item_of;
    for (const EvidencePiece& p : pieces) {
      item_of[p.note] = GetItemByRef(p.item_ref).ok()
                            ? rt::TrimRight(data::ITE.ITEM.get())
                            : "ref " + std::to_string(p.item_ref);
    }
    EXPECT_EQ(item_of,
              (std::map<std::string, std::string>{
                  {"lamp", "Lamp"}, {"sofa", "Sofa"}, {"gone", "ref 0"}}));
    ASSERT_TRUE(data::ITEM.Close().ok());
    ASSERT_TRUE(data::EVIDENCE.Close().ok());
  }
}

TEST_F(EvidenceTest, ItemsMissingProofAreThoseWorthMoreWithoutReceiptOrPhoto) {
  WriteFile(dir_.File("manual.pdf"), "a manual");
  ASSERT_TRUE(AddEvidence(refs_[0], receipt_, 2, "", nullptr).ok());
  ASSERT_TRUE(
      AddEvidence(refs_[1], dir_.File("manual.pdf"), 4, "", nullptr).ok());
  std::vector<uint32_t> items;
  ASSERT_TRUE(ItemsMissingProof(50000, &items).ok());
  std::set<std::string> names;
  for (uint32_t p : items) {
    ASSERT_TRUE(data::ITEM.GetAt(p).ok());
    names.insert(rt::TrimRight(data::ITE.ITEM.get()));
  }
  EXPECT_EQ(names, (std::set<std::string>{"Lamp", "Sofa"}));
  ASSERT_TRUE(ItemsMissingProof(60000, &items).ok());
  EXPECT_TRUE(items.empty()) << "worth exactly the amount, not more";
}

// A walk that cannot read a record fails instead of ending early: the
// sweep then removes nothing (a short list of used names would remove the
// files of the records it missed), and the list of items missing proof is
// not given short.
TEST_F(EvidenceTest, AFailedReadRemovesNothingAndListsNothingShort) {
  WriteFile(dir_.File("photo.jpg"), "a photo");
  EvidencePiece a, b;
  ASSERT_TRUE(AddEvidence(refs_[0], receipt_, 2, "", &a).ok());
  testing::FailingReadEnv env;
  rt::DataFile::SetEnv(&env);
  struct DefaultEnvAfter {
    ~DefaultEnvAfter() { rt::DataFile::SetEnv(nullptr); }
  } default_env_after;
  for (rt::DataFile* f : data::EveryFile()) {
    ASSERT_TRUE(f->Close().ok());
    ASSERT_TRUE(f->Open().ok());
  }
  // Written after the open, so that the sweep reads the file afresh.
  ASSERT_TRUE(AddEvidence(refs_[1], dir_.File("photo.jpg"), 1, "", &b).ok());
  env.FailRead("EVIDENCE.DAT", 1, 1000);
  int removed = 0;
  const rt::Status swept = SweepUnusedFiles(&removed);
  EXPECT_EQ(swept.code(), rt::kSystemError) << swept.text();
  EXPECT_EQ(removed, 0);
  EXPECT_TRUE(fs::exists(Stored(a.stored_name)));
  EXPECT_TRUE(fs::exists(Stored(b.stored_name)));

  env.FailRead("ITEM.DAT", 2, 1000);  // the second item on
  std::vector<uint32_t> items;
  EXPECT_EQ(ItemsMissingProof(0, &items).code(), rt::kSystemError);
}

// Adding and removing evidence in a FaultEnv, the world stopping at each
// mutating call in turn; after the crash every record has its whole stored
// file and every file under a stored name holds the bytes of its name.
class EvidenceCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_.File("receipt.pdf");
    WriteFile(source_, std::string(3000, 'r') + "receipt");
    photo_ = dir_.File("photo.jpg");
    WriteFile(photo_, std::string(5000, 'p') + "photo");
  }
  void TearDown() override {
    rt::CloseAllFiles();
    testing::ReleaseEnv();
  }

  // Two items, one with the receipt.
  void Base(FaultEnv* env) {
    testing::UseEnv(env);
    for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Create().ok());
    for (const char* name : {"Clock", "Lamp"}) {
      data::ITE.Clear();
      data::ITE.ITEM = name;
      ASSERT_TRUE(data::ITEM.Add().ok());
    }
    ASSERT_TRUE(AddEvidence(1, source_, 2, "", nullptr).ok());
  }

  // The work under test: a photo and the receipt again on item 2, then the
  // receipt off item 1.
  bool Work() {
    if (!AddEvidence(2, photo_, 1, "front", nullptr).ok()) return false;
    if (!AddEvidence(2, source_, 2, "", nullptr).ok()) return false;
    return RemoveItemEvidence(1).ok();
  }

  void Reopen() {
    rt::CloseAllFiles();
    for (rt::DataFile* f : data::EveryFile()) {
      rt::Status s = f->Open();
      if (s.code() == rt::kRebuildKeys) s = f->BuildKeys();
      ASSERT_TRUE(s.ok()) << f->def().label << " " << s.text();
    }
  }

  void CheckSound(FaultEnv& env, const std::string& where) {
    std::vector<EvidencePiece> pieces;
    ASSERT_TRUE(AllEvidence(&pieces).ok()) << where;
    for (const EvidencePiece& p : pieces)
      EXPECT_EQ(StoredStateOf(p), rt::StoredState::kSound)
          << where << " item " << p.item_ref;
    for (const std::string& name : env.Names()) {
      const std::string prefix = std::string(testing::kMemDir) + "/evidence/";
      if (name.rfind(prefix, 0) != 0) continue;
      const std::string base = name.substr(prefix.size());
      if (!rt::EvidenceStore::IsStoredName(base)) continue;
      std::string bytes;
      ASSERT_TRUE(env.Contents(name, &bytes));
      EXPECT_EQ(Sha(bytes), base) << where << ": half a file under its name";
    }
  }

  testing::TempDir dir_;
  std::string source_, photo_;
};

TEST_F(EvidenceCrashTest, EveryRecordHasItsWholeStoredFileAfterAnyCrash) {
  for (int model = 0; model < 2; ++model) {
    bool finished = false;
    for (uint64_t n = 1; !finished; ++n) {
      FaultEnv env;
      Base(&env);
      env.CrashAt(env.mutations() + n);
      finished = Work();
      env.Crash(model == 0 ? FaultEnv::CrashMode::kDropUnsynced
                           : FaultEnv::CrashMode::kRandom,
                static_cast<uint32_t>(n));
      Reopen();
      CheckSound(env, "crash at " + std::to_string(n));
      if (finished) {
        std::vector<EvidencePiece> pieces;
        ASSERT_TRUE(AllEvidence(&pieces).ok());
        EXPECT_EQ(pieces.size(), 2u);
      }
      rt::CloseAllFiles();
      ASSERT_LT(n, 500u);
      if (finished) {
        EXPECT_GT(n, 10u) << "every call of the work was visited";
      }
    }
  }
}

TEST_F(EvidenceCrashTest, AnIoErrorAtAnyCallFailsCleanly) {
  bool finished = false;
  for (uint64_t n = 1; !finished; ++n) {
    FaultEnv env;
    Base(&env);
    env.FailAt({.after = n, .err = EIO});
    finished = Work();
    env.ClearFaults();
    Reopen();
    CheckSound(env, "error at " + std::to_string(n));
    rt::CloseAllFiles();
    ASSERT_LT(n, 500u);
  }
}

}  // namespace
}  // namespace hinv::household
