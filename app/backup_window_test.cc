/*
 * Drives the backup window through the main menu with scripted keys, and calls the exit backup
 * directly. The fixture opens the files in a temporary folder and gives them three records each
 * and three stored evidence files. The fake terminal keeps the screen of each wait, so a test
 * queues its keys, runs MAIN and then searches those screens and the disk. The expected file names
 * rest on the fixed date and time of the test shell.
 */
#include "app/backup_window.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/main_menu.h"
#include "app/shell_testing.h"
#include "app/startup.h"
#include "exchange/backup.h"
#include "household/evidence.h"
#include "runtime/screen/keys.h"

namespace hinv::app::testing {
namespace {

class BackupWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A value from the surrounding environment would move the default folder away from the test's
    // own.
    unsetenv("HINV_BACKUP_DIR");
    G_OPENFILES();
    AddRecordsToTheSix(3);
    // Three pieces of evidence, each with its stored file.
    for (uint32_t ref = 1; ref <= 3; ++ref) {
      const std::string file = dir_.path() + "/proof" + std::to_string(ref);
      { std::ofstream(file) << "proof of item " << ref; }
      ASSERT_TRUE(household::AddEvidence(ref, file, 2, "", &last_piece_).ok());
    }
    // Drops the screens recorded during set-up, so waits.at(0) is the first screen of the test
    // itself.
    term_->waits.clear();
  }
  void TearDown() override {
    unsetenv("HINV_BACKUP_DIR");
    ShellTest::TearDown();
  }
  // AddEvidence fills it on each call, so after SetUp it describes the third piece.
  household::EvidencePiece last_piece_;
  // The screen at the wait in which it shows text, or nullptr.
  const rt::Screen* WaitShowing(const std::string& text) {
    // The pointer returned goes into this list and holds only until the list changes. Each row is
    // searched alone, so text running over two rows is not found.
    for (const rt::Screen& s : term_->waits)
      for (int row = 1; row <= rt::kScreenRows; ++row)
        if (s.Text(row, 1, rt::kScreenCols).find(text) != std::string::npos)
          return &s;
    return nullptr;
  }
};

TEST_F(BackupWindowTest, TheMenuShowsTheKeyAndEveryItemKeepsItsPlace) {
  Keys({rt::kEsc});
  MAIN();
  const rt::Screen& s = term_->waits.at(0);
  EXPECT_EQ(TextAt(s, 25, 19, 11), "╡F8 Backup╞");
  EXPECT_EQ(TextAt(s, 25, 41, 1), "╧");
  for (const MainMenuItem& item : MainMenuItems()) {
    const std::string text = item.text;
    EXPECT_EQ(TextAt(s, item.row, item.col, int(text.size())), text);
  }
}

TEST_F(BackupWindowTest, F8WritesTheOpenFilesWhereTheWindowSays) {
  Keys({rt::kBackupKey, rt::kEnter, rt::kEnter, rt::kEsc});
  MAIN();
  const std::string name = dir_.path() + "/backup/HINV-2026-12-22.tar.zst";
  ASSERT_NE(WaitShowing("Backup written to"), nullptr);
  EXPECT_NE(WaitShowing(name), nullptr);
  // The files stayed open all the while, and the backup is whole.
  for (rt::DataFile* f : data::EveryFile()) EXPECT_TRUE(f->is_open());
  exchange::BackupContents contents;
  ASSERT_TRUE(exchange::ReadBackup(name, &contents).ok());
  int stored = 0;
  for (const exchange::ManifestFile& f : contents.manifest.files) {
    if (f.name.rfind("evidence/", 0) == 0) {
      ++stored;
      // Stored evidence files have no record count and carry -1; the other entries have the three
      // records from SetUp.
      EXPECT_EQ(f.records, -1) << f.name;
    } else {
      EXPECT_EQ(f.records, 3) << f.name;
    }
  }
  EXPECT_EQ(stored, 3);
}

// A stored evidence file changed behind HINV's back: the menu's backup says
// so and writes nothing, as `hinv backup` does.
TEST_F(BackupWindowTest, DamagedEvidenceIsSaidAndNothingWritten) {
  {
    std::ofstream(dir_.path() + "/evidence/" + last_piece_.stored_name)
        << "other bytes";
  }
  Keys({rt::kBackupKey, rt::kEnter, rt::kEnter, rt::kEsc});
  MAIN();
  EXPECT_EQ(WaitShowing("Backup written to"), nullptr);
  EXPECT_NE(WaitShowing("The backup was not written:"), nullptr);
  EXPECT_NE(WaitShowing("1 stored evidence file missing or changed"), nullptr);
  EXPECT_FALSE(
      std::filesystem::exists(dir_.path() + "/backup/HINV-2026-12-22.tar.zst"));
}

TEST_F(BackupWindowTest, ANameThatIsNoArchiveIsRefusedInTheWindow) {
  setenv("HINV_BACKUP_DIR", (dir_.path() + "/elsewhere").c_str(), 1);
  EXPECT_EQ(DefaultBackupName(),
            dir_.path() + "/elsewhere/HINV-2026-12-22.tar.zst");
  Keys({rt::kBackupKey});
  term_->Type("notes.txt");
  Keys({rt::kEnter, rt::kEnter, rt::kEsc});
  MAIN();
  EXPECT_NE(WaitShowing("The backup was not written:"), nullptr);
  EXPECT_NE(WaitShowing(".tar.zst or .tar.gz"), nullptr);
  EXPECT_FALSE(std::filesystem::exists("notes.txt"));
}

TEST_F(BackupWindowTest, ACleanExitBacksUpOnlyAfterAWriteAndKeepsTheNewestTen) {
  const std::string dir = dir_.path() + "/kept";
  setenv("HINV_BACKUP_DIR", dir.c_str(), 1);
  std::string why;
  NoteFilesAtStart();
  // Nothing was written since NoteFilesAtStart, so this returns true without a backup.
  ASSERT_TRUE(BackupAtExit(&why)) << why;
  EXPECT_FALSE(std::filesystem::exists(dir));  // nothing was written
  std::filesystem::create_directories(dir);
  for (int day = 1; day <= 12; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/HINV-2026-11-%02d-120000.tar.zst",
                  dir.c_str(), day);
    // Empty files are enough, as only the newest archive is read back.
    std::FILE* f = std::fopen(name, "w");
    std::fclose(f);
  }
  // This write changes the item file's stamp, so the next call goes on to write.
  AddRecords(data::ITEM, 1);
  ASSERT_TRUE(BackupAtExit(&why)) << why;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no set order; sorted by name, these files run by date and time.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), kKeptBackups);
  // Twelve old files and the new one make 13; keeping ten drops 1, 2 and 3 November.
  EXPECT_EQ(names.front(), "HINV-2026-11-04-120000.tar.zst");
  EXPECT_EQ(names.back(), "HINV-2026-12-22-131415.tar.zst");
  exchange::BackupContents contents;
  EXPECT_TRUE(exchange::ReadBackup(dir + "/" + names.back(), &contents).ok());
}

}  // namespace
}  // namespace hinv::app::testing
