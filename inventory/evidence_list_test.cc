// The evidence list through the screen: keys in, screen and files out.
#include "inventory/evidence_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "data/evidence.h"
#include "data/files.h"
#include "household/evidence.h"
#include "inventory/browse.h"
#include "inventory/inventory_test_util.h"
#include "runtime/screen/keys.h"
#include "tests/support/screen_test_util.h"
#include "tests/support/temp_dir.h"

namespace hinv::inv {
namespace {

namespace fs = std::filesystem;
using hinv::testing::TextAt;
using testing::Script;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The window stands at screen row 2, column 2: window (r, c) is screen
// (r + 1, c + 1). Piece k of the list is on screen row 4 + k.
constexpr int kPieceRow = 4;
constexpr int kMessageRow = 18;

// Gives each test two items without evidence, a receipt file to add and a small viewer script
// named in the environment, whose log shows what was opened. files_ is a folder apart from the
// data folder of the base class.
class EvidenceListTest : public testing::FilesTest {
 protected:
  // The base class goes first: it points the data files at the fresh folder, and creating EVIDENCE
  // and adding the items need that to be done.
  void SetUp() override {
    FilesTest::SetUp();
    ASSERT_TRUE(data::EVIDENCE.Create().ok());
    clock_ = AddItem({"Mantel clock", 90000});
    lamp_ = AddItem({"Desk lamp", 4000});
    receipt_ = files_.File("receipt-clock.pdf");
    std::ofstream(receipt_) << "receipt of the clock";
    // The stand-in viewer writes its arguments to a log.
    log_ = files_.File("opened.log");
    // The script ends each argument with '|', so the number of bars in the log is the number of
    // arguments passed.
    const std::string opener = files_.File("opener.sh");
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" >> " << log_
                          << "\necho >> " << log_ << "\n";
    fs::permissions(opener, fs::perms::owner_all);
    setenv("HINV_OPEN_COMMAND", opener.c_str(), 1);
  }
  void TearDown() override {
    // The variable belongs to the process, so it would otherwise reach tests that run later in it.
    unsetenv("HINV_OPEN_COMMAND");
    data::EVIDENCE.Close();
    FilesTest::TearDown();
  }
  // The opener runs detached: waits a while for its log.
  std::string OpenedLog() {
    // Waits up to 100 times 50 ms, about five seconds; if the log never comes, ReadAll gives an
    // empty text and the caller's checks fail. The further 50 ms give the script time to finish
    // writing after the file has appeared.
    for (int i = 0; i < 100 && !fs::exists(log_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadAll(log_);
  }
  std::vector<household::EvidencePiece> Pieces(uint32_t ref) {
    std::vector<household::EvidencePiece> p;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(household::ItemEvidence(ref, &p).ok());
    return p;
  }

  hinv::testing::TempDir files_;
  uint32_t clock_ = 0, lamp_ = 0;
  std::string receipt_, log_;
};

// Walks one piece through its life: added by path, kind and note, opened, kept when the
// confirmation gets another key, then removed. Each check runs when the list waits for a key
// again, so it sees the screen left by the keys before it.
TEST_F(EvidenceListTest, AddOpenAndRemoveThroughTheKeys) {
  Script script(term());
  script
      .Check([&] {
        EXPECT_TRUE(TextAt(3, 4, "Ref " + std::to_string(clock_)));
        EXPECT_TRUE(TextAt(3, 17, "Mantel clock"));
        EXPECT_TRUE(TextAt(kPieceRow + 1, 14, "No evidence kept"));
      })
      .Keys({rt::kIns})
      // Tab completes the path as far as the folder's names agree.
      .Type(files_.File("receipt-c"))
      .Keys({rt::kTab})
      .Check([&] { EXPECT_TRUE(TextAt(19, 11, receipt_)); })
      .Keys({rt::kEnter, rt::kRight, rt::kEnter})
      .Type("till slip")
      .Keys({rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(TextAt(kPieceRow + 1, 4, "Receipt"));
        EXPECT_TRUE(TextAt(kPieceRow + 1, 14, "receipt-clock.pdf"));
        EXPECT_TRUE(TextAt(kPieceRow + 1, 64, "till slip"));
        EXPECT_TRUE(
            TextAt(kMessageRow, 4, "Kept receipt-clock.pdf as Receipt"));
      })
      .Keys({rt::kEnter})
      .Check([&] {
        // Just the start is compared, as the message goes on with the name of the opener's
        // program.
        EXPECT_TRUE(TextAt(kMessageRow, 4, "Opened receipt-clock.pdf with"));
      })
      .Keys({rt::kDel})
      .Check(
          [&] { EXPECT_TRUE(TextAt(kMessageRow, 4, "Press ENTER to remove")); })
      .Keys({'n'})
      .Check([&] { EXPECT_EQ(Pieces(clock_).size(), 1u); })
      .Keys({rt::kDel, rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(TextAt(kMessageRow, 4, "Removed receipt-clock.pdf"));
        EXPECT_TRUE(Pieces(clock_).empty());
      })
      .Keys({rt::kEsc});
  script.Start();
  // Runs until the script's last Esc; the checks above happen inside this call.
  SHOW_EVIDENCE(clock_, "Mantel clock");
  EXPECT_TRUE(script.done());

  // One argument: the stored file's path, named by its SHA-256.
  const std::string log = OpenedLog();
  EXPECT_NE(log.find("/evidence/"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '|'), 1) << log;
  const std::string stored = log.substr(0, log.find('|'));
  EXPECT_EQ(ReadAll(stored), "receipt of the clock");
  // The stored file stays until a reorganisation finds it unused.
  EXPECT_TRUE(fs::exists(stored));
  EXPECT_TRUE(fs::exists(receipt_));
}

// The same receipt kept through the list for two items: both lists show it,
// the store holds it once.
TEST_F(EvidenceListTest, TheSameFileOnTwoItemsIsStoredOnce) {
  const std::pair<uint32_t, const char*> items[] = {{clock_, "Mantel clock"},
                                                    {lamp_, "Desk lamp"}};
  for (const auto& [ref, name] : items) {
    SCOPED_TRACE(name);
    // A new script for each list: its destructor takes the callback off the terminal before the
    // next one sets its own.
    Script script(term());
    // The first Enter takes the path, Right and Enter choose Receipt, and the last Enter leaves
    // the note blank.
    script.Keys({rt::kIns})
        .Type(receipt_)
        .Keys({rt::kEnter, rt::kRight, rt::kEnter, rt::kEnter})
        .Check([&] {
          EXPECT_TRUE(TextAt(kPieceRow + 1, 4, "Receipt"));
          EXPECT_TRUE(TextAt(kPieceRow + 1, 14, "receipt-clock.pdf"));
        })
        .Keys({rt::kEsc});
    script.Start();
    SHOW_EVIDENCE(ref, name);
    EXPECT_TRUE(script.done());
  }
  const auto clock = Pieces(clock_), lamp = Pieces(lamp_);
  ASSERT_EQ(clock.size(), 1u);
  ASSERT_EQ(lamp.size(), 1u);
  EXPECT_EQ(clock[0].stored_name, lamp[0].stored_name);
  int stored = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator(household::Store().folder()))
    ++stored;
  EXPECT_EQ(stored, 1);
}

TEST_F(EvidenceListTest, RefusedFilesAndAMissingOpenerSaySo) {
  // Replaces the fixture's viewer with a name that is not to be found; TearDown clears it again.
  setenv("HINV_OPEN_COMMAND", "no-such-viewer-here", 1);
  // Added directly, so the list starts with one piece that the failed add must leave alone.
  ASSERT_TRUE(household::AddEvidence(clock_, receipt_, 1, "", nullptr).ok());
  Script script(term());
  // The three Enters pass the path, the kind and a blank note: the missing file is reported when
  // AddEvidence runs, after the questions.
  script.Keys({rt::kIns})
      .Type(files_.File("nothing.jpg"))
      .Keys({rt::kEnter, rt::kEnter, rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(TextAt(kMessageRow, 4,
                           files_.File("nothing.jpg") + ": no such file"));
        EXPECT_EQ(Pieces(clock_).size(), 1u);
      })
      .Keys({rt::kUp, rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(TextAt(kMessageRow, 4, "no program 'no-such-viewer-here'"));
      })
      .Keys({rt::kEsc});
  script.Start();
  SHOW_EVIDENCE(clock_, "Mantel clock");
  EXPECT_TRUE(script.done());
}

TEST_F(EvidenceListTest, AFileChangedOrRemovedBehindHinvsBackIsMarked) {
  household::EvidencePiece a, b;
  std::ofstream(files_.File("photo.jpg")) << "a photo";
  ASSERT_TRUE(household::AddEvidence(clock_, receipt_, 2, "", &a).ok());
  ASSERT_TRUE(
      household::AddEvidence(clock_, files_.File("photo.jpg"), 1, "", &b).ok());
  const std::string stored_a = household::Store().PathOf(a.stored_name);
  // Overwritten under the same stored name, so the content is no longer what was kept; the other
  // file is deleted outright.
  std::ofstream(stored_a, std::ios::trunc) << "forged";
  fs::remove(household::Store().PathOf(b.stored_name));
  Script script(term());
  script
      .Check([&] {
        EXPECT_TRUE(TextAt(kPieceRow + 1, 64, "CHANGED"));
        EXPECT_TRUE(TextAt(kPieceRow + 2, 64, "MISSING"));
      })
      .Keys({rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(TextAt(kMessageRow, 4,
                           "The stored file of receipt-clock.pdf is changed"));
      })
      .Keys({rt::kEsc});
  script.Start();
  SHOW_EVIDENCE(clock_, "Mantel clock");
  EXPECT_TRUE(script.done());
  EXPECT_FALSE(fs::exists(log_)) << "a changed file is never opened";
  // Neither showing the list nor trying to open the piece puts the old content back.
  EXPECT_EQ(ReadAll(stored_a), "forged");
}

// Fourteen pieces are two more than the twelve rows. Of the 13 Down keys, 11 take the bar from row
// 1 to row 12 and 2 scroll, so photo103 comes first and the bar is on photo114. Removing it leaves
// 13 pieces, and Load moves the offset from 2 to 1, which brings photo113 to the last row.
TEST_F(EvidenceListTest, MoreThanAPageScrolls) {
  for (int i = 1; i <= 14; ++i) {
    const std::string path =
        files_.File("photo" + std::to_string(100 + i) + ".jpg");
    std::ofstream(path) << "photo " << i;
    ASSERT_TRUE(household::AddEvidence(clock_, path, 1, "", nullptr).ok());
  }
  Script script(term());
  script.Check([&] { EXPECT_TRUE(TextAt(kPieceRow + 12, 14, "photo112.jpg")); })
      .Keys(std::vector<int>(13, rt::kDown))
      .Check([&] {
        EXPECT_TRUE(TextAt(kPieceRow + 1, 14, "photo103.jpg"));
        EXPECT_TRUE(TextAt(kPieceRow + 12, 14, "photo114.jpg"));
      })
      .Keys({rt::kDel, rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(TextAt(kMessageRow, 4, "Removed photo114.jpg"));
        EXPECT_TRUE(TextAt(kPieceRow + 12, 14, "photo113.jpg"));
      })
      .Keys({rt::kEsc});
  script.Start();
  SHOW_EVIDENCE(clock_, "Mantel clock");
  EXPECT_TRUE(script.done());
  EXPECT_EQ(Pieces(clock_).size(), 13u);
}

// Both items keep the same file under different kinds: the panel's word Receipt follows the kind
// in the record, not the file. Deleting the clock and answering y removes the clock's records
// alone, and the lamp's piece stays.
TEST_F(EvidenceListTest, BrowsePanelEvidenceKeyAndDeletingAnItemWithEvidence) {
  ASSERT_TRUE(household::AddEvidence(clock_, receipt_, 2, "", nullptr).ok());
  ASSERT_TRUE(household::AddEvidence(lamp_, receipt_, 1, "", nullptr).ok());
  Script script(term());
  // Desk lamp first in description order, then the clock.
  script.Keys({rt::kDown})
      .Check([&] {
        EXPECT_TRUE(TextAt(18, 52, "Ref " + std::to_string(clock_)));
        EXPECT_TRUE(TextAt(18, 62, "1 piece Receipt"));
      })
      .Keys({rt::kEvidenceKey})
      .Check([&] {
        EXPECT_TRUE(TextAt(3, 4, "Ref " + std::to_string(clock_)));
        EXPECT_TRUE(TextAt(kPieceRow + 1, 4, "Receipt"));
      })
      .Keys({rt::kEsc, rt::kUp})
      .Check([&] { EXPECT_TRUE(TextAt(18, 62, "1 piece          ")); })
      // Deleting the clock asks about its evidence.
      .Keys({rt::kDown, rt::kDel, rt::kEnter})
      .Check([&] {
        // Searched for on the whole screen, because ASK_DELETE_EVIDENCE sets no position for its
        // window.
        EXPECT_NE(hinv::testing::DumpScreen().find(
                      "Delete the evidence records too? (Y/N)"),
                  std::string::npos);
      })
      .Keys({'y'})
      .Check([&] {
        EXPECT_TRUE(Pieces(clock_).empty());
        EXPECT_EQ(Pieces(lamp_).size(), 1u);
        EXPECT_EQ(data::ITEM.Records(), 1u);
      })
      .Keys({rt::kEsc, rt::kEsc});
  script.Start();
  RunInventoryBrowse(MainItemsMember());
  EXPECT_TRUE(script.done());
}

}  // namespace
}  // namespace hinv::inv
