#include "app/startup.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/shell_testing.h"
#include "app/statistics.h"
#include "data/evidence.h"
#include "household/evidence.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "tests/support/evidence_work.h"
#include "tests/support/fault_env.h"
#include "tests/support/first_format.h"
#include "tests/support/integrity.h"

namespace hinv::app::testing {
namespace {

namespace fs = std::filesystem;
using Steps = std::vector<std::pair<std::string, std::string>>;

// The six and then the evidence file, each in its own window.
const char* const kLabels[] = {"ITEM",     "INSURERS", "OWNERS",  "POLICIES",
                               "LOCATION", "COVER",    "EVIDENCE"};

Steps EachFile(std::initializer_list<const char*> statuses) {
  Steps steps;
  for (const char* label : kLabels) {
    for (const char* status : statuses) steps.emplace_back(label, status);
  }
  return steps;
}

using StartupTest = ShellTest;

TEST_F(StartupTest, FirstRunCreatesEveryFileAndShowsTheMenu) {
  Keys({rt::kEsc});  // from the menu back through its catch fields
  HINV_1();

  EXPECT_EQ(OpenSteps(term_->frames), EachFile({"Opening", "IN CREATION"}));
  for (rt::DataFile* f : data::EveryFile()) {
    EXPECT_TRUE(f->is_open()) << f->def().label;
    EXPECT_EQ(f->Records(), 0u);
    EXPECT_TRUE(fs::exists(dir_.File(std::string(f->def().file_name))));
  }
  EXPECT_EQ(data::G.FILES_OPEN, 1);
  EXPECT_EQ(data::G.REORG_PENDING, 0);
  // The menu was up when the key was read.
  ASSERT_EQ(term_->waits.size(), 1u);
  EXPECT_EQ(TextAt(term_->waits[0], 4, 12, 18), "Inventory Category");
  EXPECT_TRUE(term_->script_empty());
}

TEST_F(StartupTest, TitleScreenLayout) {
  Keys({rt::kEsc});
  HINV_1();
  ASSERT_FALSE(term_->frames.empty());
  const rt::Screen& s = term_->frames.front();  // title under the first window

  EXPECT_EQ(TextAt(s, 3, 3, 17), "I N V E N T O R Y");
  EXPECT_EQ(TextAt(s, 3, 61, 19), "M A N A G E M E N T");
  EXPECT_EQ(TextAt(s, 6, 35, 12), data::G.VERSION.substr(0, 12));
  EXPECT_EQ(s.Attr(3, 3), 0x0A);
  for (int col = 1; col <= 80; ++col) {
    ASSERT_EQ(s.at(7, col).ch, 0xDB) << col;
  }
  // HINV in block letters within columns 22 to 60 of rows 1 to 5.
  int blocks = 0;
  for (int row = 1; row <= 5; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (s.at(row, col).ch != 0xDB) continue;
      EXPECT_TRUE(col >= 22 && col <= 60) << row << "," << col;
      ++blocks;
    }
  }
  EXPECT_GT(blocks, 60);
  EXPECT_EQ(s.at(1, 22).ch, 0xDB);
  EXPECT_EQ(s.at(1, 60).ch, 0xDB);
  // The banner: box drawing, yellow over light red, within columns 3 to 78.
  for (int row = 17; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const rt::Cell& c = s.at(row, col);
      if (c.ch == ' ') continue;
      EXPECT_TRUE(col >= 3 && col <= 78) << row << "," << col;
      EXPECT_TRUE(c.ch >= 0xB3 && c.ch <= 0xDA) << row << "," << col;
      EXPECT_EQ(c.attr, row <= 20 ? 0x0E : 0x0C) << row << "," << col;
    }
  }
}

TEST_F(StartupTest, FileOpeningWindowLayout) {
  G_OPENFILES();
  ASSERT_FALSE(term_->frames.empty());
  const rt::Screen& s = term_->frames.front();
  const OpenWindowView v = FindOpenWindow(s);
  ASSERT_GE(v.col, 1);
  EXPECT_LE(v.col, 37);
  const int c = v.col;

  EXPECT_EQ(s.at(8, c).ch, 0xC9);       // ╔
  EXPECT_EQ(s.at(8, c + 43).ch, 0xBB);  // ╗
  EXPECT_EQ(s.at(16, c).ch, 0xC8);      // ╚
  EXPECT_EQ(s.at(16, c + 43).ch, 0xBC);
  EXPECT_EQ(s.at(12, c).ch, 0xBA);  // ║
  EXPECT_EQ(TextAt(s, 8, c + 1, 10), "╡22/12/26╞");
  EXPECT_EQ(TextAt(s, 8, c + 14, 17),
            "╡" + data::G.VERSION.substr(0, 15) + "╞");
  EXPECT_EQ(TextAt(s, 8, c + 33, 10), "╡13:14:15╞");
  EXPECT_EQ(s.Attr(8, c + 2), 0x0F);
  EXPECT_EQ(s.Attr(8, c + 34), 0x0F);
  EXPECT_EQ(s.Attr(8, c + 15), 0x0E);
  EXPECT_EQ(TextAt(s, 10, c + 3, 14), "FILE :ITEM    ");
  EXPECT_EQ(s.Attr(10, c + 3), 0x0F);
  EXPECT_EQ(s.Attr(10, c + 9), 0x0E);
  EXPECT_EQ(TextAt(s, 12, c + 2, 7), "STATUS:");
  EXPECT_EQ(TextAt(s, 12, c + 9, 7), "Opening");
  EXPECT_EQ(TextAt(s, 14, c + 17, 11), "Please wait");
  EXPECT_EQ(s.Attr(14, c + 17), 0x0F);

  // All six windows of the pass stand at the same place.
  for (const rt::Screen& f : term_->frames) {
    const OpenWindowView w = FindOpenWindow(f);
    if (w.col != 0) {
      EXPECT_EQ(w.col, c);
    }
  }
}

TEST_F(StartupTest, WindowColumnStaysOnTheScreen) {
  const std::pair<int, int> cases[] = {
      {1, 1}, {20, 20}, {37, 37}, {38, 37}, {41, 37}};
  for (auto [drawn, placed] : cases) {
    EXPECT_EQ(ClampOpenWindowColumn(drawn), placed) << drawn;
  }
}

TEST_F(StartupTest, ColumnIsDrawnAnewForEachPass) {
  G_OPENFILES();
  std::set<int> columns;
  for (int pass = 0; pass < 20; ++pass) {
    term_->frames.clear();
    data::G.FILES_OPEN = 0;
    G_OPENFILES();
    for (const rt::Screen& f : term_->frames) {
      const OpenWindowView v = FindOpenWindow(f);
      ASSERT_GE(v.col, 1);
      ASSERT_LE(v.col, 37);
      ASSERT_EQ(v.col, FindOpenWindow(term_->frames[0]).col);
    }
    columns.insert(FindOpenWindow(term_->frames[0]).col);
  }
  EXPECT_GT(columns.size(), 1u);
}

TEST_F(StartupTest, OpenFilesAreLeftAlone) {
  G_OPENFILES();
  const size_t frames = term_->frames.size();
  G_OPENFILES();
  EXPECT_EQ(term_->frames.size(), frames);
}

TEST_F(StartupTest, ExistingFilesAreOpened) {
  G_OPENFILES();
  AddRecords(2);
  rt::CloseAllFiles();
  data::ResetGlobals();
  term_->frames.clear();

  G_OPENFILES();
  EXPECT_EQ(OpenSteps(term_->frames), EachFile({"Opening"}));
  for (rt::DataFile* f : data::EveryFile()) EXPECT_EQ(f->Records(), 2u);
}

TEST_F(StartupTest, MissingKeysAreRebuilt) {
  G_OPENFILES();
  AddRecords(3);
  rt::CloseAllFiles();
  data::ResetGlobals();
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    if (e.path().extension() != ".DAT") fs::remove(e.path());
  }
  term_->frames.clear();

  G_OPENFILES();
  EXPECT_EQ(OpenSteps(term_->frames), EachFile({"Opening", "REBUILDING KEYS"}));
  for (rt::DataFile* f : data::EveryFile()) {
    EXPECT_TRUE(f->is_open());
    EXPECT_EQ(f->Records(), 3u);
    FillRecord(f->buffer(), 2);
    EXPECT_TRUE(f->Get(1).ok()) << f->def().label;
  }
}

// A key page garbled while the program runs: the walk that meets it brings
// up the file-opening window with "REBUILDING KEYS", and goes on to find
// every record once the keys are rebuilt.
TEST_F(StartupTest, DamagedKeysMetByAWalkAreRebuiltAtOnce) {
  G_OPENFILES();
  AddRecords(3);
  rt::CloseAllFiles();
  data::ResetGlobals();
  {
    std::fstream key(dir_.File("OWNERS.KEY"),
                     std::ios::in | std::ios::out | std::ios::binary);
    key.seekp(4096 + 100);
    key.write("garbage", 7);
  }
  rt::DataFile::SetKeysDamagedHandler(&RebuildDamagedKeys);
  G_OPENFILES();
  term_->frames.clear();
  ASSERT_TRUE(data::OWNERS.SetStart(1).ok());
  int found = 0;
  while (data::OWNERS.Next().ok()) ++found;
  rt::DataFile::SetKeysDamagedHandler(nullptr);
  EXPECT_EQ(found, 3);
  EXPECT_EQ(OpenSteps(term_->frames), (Steps{{"OWNERS", "REBUILDING KEYS"}}));
}

// What an open finds is said once, in the file's window, each time with a
// key to go on: a file of the first format upgraded (this open only), and
// damaged records with their file and slots (each start, while they stay).
TEST_F(StartupTest, OpeningSaysWhatItUpgradedAndWhatIsDamaged) {
  G_OPENFILES();
  AddRecords(3);
  ASSERT_EQ(hinv::testing::DamageSlots(data::OWNERS, {2}), "");
  rt::CloseAllFiles();
  data::ResetGlobals();
  std::string dat;
  {
    std::ifstream in(dir_.File("ITEM.DAT"), std::ios::binary);
    dat.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(dir_.File("ITEM.DAT"), std::ios::binary | std::ios::trunc)
      << hinv::testing::ToFirstFormat(dat, data::ItemDef().record_length);
  Keys({'a', 'a'});

  G_OPENFILES();

  ASSERT_EQ(term_->waits.size(), 2u);
  const OpenWindowView upgraded = FindOpenWindow(term_->waits[0]);
  EXPECT_EQ(upgraded.label, "ITEM");
  EXPECT_EQ(upgraded.status, "FILE UPGRADED");
  EXPECT_EQ(rt::Trim(TextAt(term_->waits[0], 13, upgraded.col + 2, 40)),
            "ITEM.DAT upgraded from format 1 to");
  const OpenWindowView damaged = FindOpenWindow(term_->waits[1]);
  EXPECT_EQ(damaged.label, "OWNERS");
  EXPECT_EQ(damaged.status, "DAMAGED RECORDS");
  EXPECT_EQ(rt::Trim(TextAt(term_->waits[1], 13, damaged.col + 2, 40)),
            "1 damaged record in OWNERS.DAT, slot 2");
  EXPECT_TRUE(term_->script_empty());
  EXPECT_EQ(data::ITEM.Records(), 3u);
  EXPECT_EQ(data::OWNERS.Records(), 2u);

  // The next start: the damage is said again, the upgrade is not.
  rt::CloseAllFiles();
  data::ResetGlobals();
  term_->waits.clear();
  Keys({'a'});
  G_OPENFILES();
  ASSERT_EQ(term_->waits.size(), 1u);
  EXPECT_EQ(FindOpenWindow(term_->waits[0]).status, "DAMAGED RECORDS");
  EXPECT_TRUE(term_->script_empty());
}

// What a reorganisation took out of a file and kept beside it, in the
// words of its number: one record, or several.
TEST_F(StartupTest, ReorganiseSaysHowManyDamagedRecordsItKept) {
  const struct {
    std::vector<uint32_t> damaged;
    const char* says;
  } cases[] = {
      {{2}, "1 damaged record taken out and kept in OWNERS.BAD"},
      {{1, 3}, "2 damaged records taken out and kept in OWNERS.BAD"},
  };
  for (const auto& c : cases) {
    G_OPENFILES();
    AddRecords(3);
    ASSERT_EQ(hinv::testing::DamageSlots(data::OWNERS, c.damaged), "");
    ASSERT_TRUE(data::OWNERS.Reorganise().ok());
    EXPECT_EQ(KeptInBadText(data::OWNERS), c.says);
    rt::CloseAllFiles();
    data::ResetGlobals();
    for (const auto& e : fs::directory_iterator(dir_.path()))
      fs::remove(e.path());
  }
}

TEST_F(StartupTest, OpenFileReportsAlreadyOpen) {
  G_OPENFILES();
  term_->frames.clear();
  EXPECT_EQ(OPENFILE(data::OWNERS, 8, 5, "OWNERS"), 51);
  EXPECT_EQ(OpenSteps(term_->frames),
            (Steps{{"OWNERS", "Opening"},
                   {"OWNERS", "ALREADY OPEN! JUST TESTING..."}}));
  EXPECT_TRUE(data::OWNERS.is_open());
}

TEST_F(StartupTest, UnsoundFileShowsWhyAndWaitsForAKey) {
  const std::string garbage(300, 'x');
  std::ofstream(dir_.File("ITEM.DAT"), std::ios::binary) << garbage;
  Keys({'a'});  // the key that lets start-up go on

  G_OPENFILES();

  ASSERT_EQ(term_->waits.size(), 1u);
  const rt::Screen& s = term_->waits[0];
  const OpenWindowView v = FindOpenWindow(s);
  EXPECT_EQ(v.label, "ITEM");
  EXPECT_EQ(v.status, "NOT OPENED");
  EXPECT_NE(TextAt(s, 13, v.col + 2, 40).find("Invalid Data File"),
            std::string::npos)
      << TextAt(s, 13, v.col + 2, 40);
  EXPECT_EQ(s.Attr(13, v.col + 2), 0x0C);
  EXPECT_NE(TextAt(s, 15, v.col + 2, 40).find("Press any key"),
            std::string::npos);
  EXPECT_TRUE(term_->script_empty());

  // The file is left as it was; the others are created as usual.
  EXPECT_FALSE(data::ITEM.is_open());
  EXPECT_EQ(fs::file_size(dir_.File("ITEM.DAT")), garbage.size());
  for (rt::DataFile* f : data::EveryFile()) {
    if (f != &data::ITEM) {
      EXPECT_TRUE(f->is_open()) << f->def().label;
    }
  }
  EXPECT_EQ(data::G.FILES_OPEN, 1);
}

TEST_F(StartupTest, UnsoundFileMakesOpenFileReturn45) {
  std::ofstream(dir_.File("COVER.DAT"), std::ios::binary) << "not a file";
  Keys({rt::kEnter});
  EXPECT_EQ(OPENFILE(data::COVER, 8, 1, "COVER"), 45);
}

TEST_F(StartupTest, FailedCreationStopsWithoutEnd) {
  rt::DataFile::SetDirectory(dir_.File("no-such-folder"));
  Keys({'N', 'N', 'Y'});  // declined twice, then the program is ended
  EXPECT_THROW(G_OPENFILES(), ProgramEnded);

  int stops = 0;
  for (const rt::Screen& s : term_->waits) {
    for (int row = 1; row <= 25; ++row) {
      if (s.RowText(row).find("ITEM: ") != std::string::npos) {
        ++stops;
        break;
      }
    }
  }
  EXPECT_EQ(stops, 3);
  EXPECT_FALSE(data::ITEM.is_open());
}

// The same start-up on an in-memory folder that can fail.
class StartupFaultTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    rt::DataFile::SetEnv(&env_);
    rt::DataFile::SetDirectory("/mem");
  }
  void TearDown() override {
    ShellTest::TearDown();
    rt::DataFile::SetEnv(nullptr);
  }

  // The status and the two lines of the reason shown at a wait.
  static std::vector<std::string> Failure(const rt::Screen& s) {
    const OpenWindowView v = FindOpenWindow(s);
    return {v.label, v.status, rt::TrimRight(TextAt(s, 13, v.col + 2, 40)),
            rt::TrimRight(TextAt(s, 14, v.col + 2, 40))};
  }

  hinv::testing::FaultEnv env_;
};

TEST_F(StartupFaultTest, FileInUseByAnotherProgramSaysSo) {
  G_OPENFILES();
  rt::CloseAllFiles();
  data::ResetGlobals();
  ASSERT_TRUE(env_.HoldLock("/mem/OWNERS.DAT"));
  Keys({rt::kEnter});

  G_OPENFILES();
  ASSERT_EQ(term_->waits.size(), 1u);
  EXPECT_EQ(Failure(term_->waits[0]),
            (std::vector<std::string>{"OWNERS", "NOT OPENED",
                                      "Invalid Data File: in use by another",
                                      "program"}));
  EXPECT_FALSE(data::OWNERS.is_open());
  EXPECT_TRUE(data::POLICIES.is_open());
}

TEST_F(StartupFaultTest, FailedReorganisationIsShownAndTheFileStaysOpen) {
  G_OPENFILES();
  AddRecords(2);
  env_.SetReadOnlyFolder(true);  // no room for the compacted copies
  REORG();
  Keys({'a', 'b', 'c', 'd', 'e', 'f', 'g'});
  term_->frames.clear();

  G_OPENFILES();
  ASSERT_EQ(term_->waits.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    const std::vector<std::string> shown = Failure(term_->waits[i]);
    EXPECT_EQ(shown[0], kLabels[i]);
    EXPECT_EQ(shown[1], "NOT REORGANISED");
    EXPECT_NE((shown[2] + " " + shown[3]).find(std::strerror(EACCES)),
              std::string::npos)
        << shown[2] << shown[3];
  }
  EXPECT_EQ(OpenSteps(term_->frames),
            EachFile({"Reorganising file", "NOT REORGANISED", "Opening",
                      "ALREADY OPEN! JUST TESTING..."}));
  for (rt::DataFile* f : data::EveryFile()) {
    EXPECT_TRUE(f->is_open());
    EXPECT_EQ(f->Records(), 2u);
  }
  EXPECT_EQ(data::G.REORG_PENDING, 0);
}

// Sound files on a medium that cannot be written: every file opens for
// reading without a word, the menu's title says READ ONLY, and the
// reorganisation is refused once instead of failing for every file.
TEST_F(StartupFaultTest, ReadOnlyMediumOpensForReadingAndTheMenuSaysSo) {
  G_OPENFILES();
  AddRecords(2);
  rt::CloseAllFiles();
  data::ResetGlobals();
  env_.SetReadOnlyMedium(true);
  const uint64_t mutations = env_.mutations();
  term_->frames.clear();

  G_OPENFILES();
  EXPECT_TRUE(term_->waits.empty());
  EXPECT_EQ(OpenSteps(term_->frames), EachFile({"Opening"}));
  for (rt::DataFile* f : data::EveryFile()) {
    EXPECT_TRUE(f->read_only()) << f->def().label;
    EXPECT_EQ(f->Records(), 2u) << f->def().label;
  }

  // The statistics window's "Reorganise ALL files", then out.
  Keys({rt::kStatisticsKey, rt::kEnter, 'x', rt::kRejectKey, rt::kRejectKey});
  MAIN();
  ASSERT_EQ(term_->waits.size(), 5u);
  EXPECT_EQ(TextAt(term_->waits[0], 1, 51, 11), "╡READ ONLY╞");
  EXPECT_EQ(TextAt(term_->waits[0], 1, 65, 10), "╡ESC Quit╞");
  const rt::Screen& refused = term_->waits[2];
  bool said = false;
  for (int row = 1; row <= 25; ++row)
    said |= refused.RowText(row).find(rt::ReadOnlyRefusal().text()) !=
            std::string::npos;
  EXPECT_TRUE(said);
  EXPECT_EQ(data::G.REORG_PENDING, 0);
  EXPECT_EQ(data::G.FILES_OPEN, 1);
  EXPECT_EQ(env_.mutations(), mutations);
}

// A reason with a path too long for the window's two lines shows whole,
// with the path shortened to its file name.
TEST_F(StartupFaultTest, ALongPathIsShortenedSoTheReasonShowsWhole) {
  rt::DataFile::SetDirectory(
      "/mem/households/kept/for/the/insurer/in/a/folder/whose/name/goes/on");
  G_OPENFILES();
  AddRecords(1);
  env_.SetReadOnlyFolder(true);
  REORG();
  Keys({'a', 'b', 'c', 'd', 'e', 'f', 'g'});

  G_OPENFILES();
  ASSERT_EQ(term_->waits.size(), 7u);
  const std::vector<std::string> shown = Failure(term_->waits[0]);
  EXPECT_EQ(shown[1], "NOT REORGANISED");
  EXPECT_EQ(shown[2], std::string(std::strerror(EACCES)) + ": .../ITEM.TMP");
  EXPECT_EQ(shown[3], "");
}

// A folder whose EVIDENCE.DAT is of version 1 (item slots), after the first
// item went and the others moved up a slot: start-up upgrades it and says
// so in its window, once; the evidence stays with its items. "Reorganise
// ALL files" then keeps every reference and removes only the stored file
// no record uses.
TEST_F(StartupFaultTest, AnOldEvidenceFileIsUpgradedOnceAndReorganisedWithIt) {
  G_OPENFILES();
  for (const char* name : {"Clock", "Lamp", "Sofa"}) {
    data::ITE.Clear();
    data::ITE.ITEM = name;
    ASSERT_TRUE(data::ITEM.Add().ok());
  }
  std::ofstream(dir_.File("receipt.pdf")) << "the lamp's receipt";
  std::ofstream(dir_.File("photo.jpg")) << "the sofa";
  household::EvidencePiece receipt, photo;
  ASSERT_TRUE(
      household::AddEvidence(2, dir_.File("receipt.pdf"), 2, "", &receipt)
          .ok());
  ASSERT_TRUE(
      household::AddEvidence(3, dir_.File("photo.jpg"), 1, "", &photo).ok());
  ASSERT_TRUE(data::ITEM.GetNumber(1).ok());
  ASSERT_TRUE(data::ITEM.Delete().ok());
  ASSERT_TRUE(data::ITEM.Reorganise().ok());
  ASSERT_TRUE(hinv::testing::RewriteEvidenceAsVersion1().ok());
  rt::CloseAllFiles();
  data::ResetGlobals();
  Keys({rt::kEnter});
  term_->frames.clear();

  G_OPENFILES();
  ASSERT_EQ(term_->waits.size(), 1u);
  EXPECT_EQ(Failure(term_->waits[0]),
            (std::vector<std::string>{"EVIDENCE", "FILE UPGRADED",
                                      "EVIDENCE.DAT upgraded from version 1 to",
                                      "version 2"}));
  auto item_of = [](const household::EvidencePiece& p) -> std::string {
    if (!household::GetItemByRef(p.item_ref).ok()) return "none";
    return rt::TrimRight(data::ITE.ITEM.get());
  };
  std::vector<household::EvidencePiece> pieces;
  ASSERT_TRUE(household::AllEvidence(&pieces).ok());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(item_of(pieces[0]), "Lamp");
  EXPECT_EQ(item_of(pieces[1]), "Sofa");

  // The sofa's photo goes; then every file is reorganised.
  ASSERT_TRUE(household::RemoveEvidence(pieces[1].pointer).ok());
  REORG();
  term_->frames.clear();
  G_OPENFILES();
  EXPECT_EQ(term_->waits.size(), 1u) << "said once";
  ASSERT_TRUE(household::AllEvidence(&pieces).ok());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(item_of(pieces[0]), "Lamp");
  EXPECT_TRUE(env_.Exists("/mem/evidence/" + receipt.stored_name));
  EXPECT_FALSE(env_.Exists("/mem/evidence/" + photo.stored_name));
}

}  // namespace
}  // namespace hinv::app::testing
