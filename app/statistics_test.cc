/*
 * Runs MEM_LEFT against a scripted terminal and compares the screens it leaves with expected text.
 * A test fills the files, queues keys and calls MEM_LEFT, which loops until a key leads out, so
 * each script must end in one that leaves. The terminal keeps a screen for each wait for a key,
 * and the checks read those after the window has returned. The fixture opens the files beforehand;
 * the estimate and REORG tests need no window and run without it.
 */
#include "app/statistics.h"

#include <filesystem>
#include <regex>

#include "app/shell_testing.h"
#include "app/startup.h"
#include "runtime/screen/keys.h"

namespace hinv::app::testing {
namespace {

namespace fs = std::filesystem;

// The window is centred: 24 rows by 36 columns from row 1, column 23.
constexpr int kTop = 1;
constexpr int kLeft = 23;

// Window positions count from 1, hence the two subtractions: window row 3, column 14 is screen row
// 3, column 36.
std::string At(const rt::Screen& s, int row, int col, int width) {
  return TextAt(s, kTop + row - 1, kLeft + col - 1, width);
}
uint8_t AttrAt(const rt::Screen& s, int row, int col) {
  return s.Attr(kTop + row - 1, kLeft + col - 1);
}

// The name stands on row, the count and estimate on row + 1. EVIDENCE is left out because its
// figures share the single row 8.
struct FileRow {
  rt::DataFile* file;
  int row;
};
const FileRow kRows[] = {{&data::ITEM, 10},     {&data::LOCATION, 12},
                         {&data::POLICIES, 14}, {&data::INSURERS, 16},
                         {&data::OWNERS, 18},   {&data::COVER, 20}};

class StatisticsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    G_OPENFILES();
    // Drops the frames drawn by this first opening, so OpenSteps later sees only what the window
    // itself caused.
    term_->frames.clear();
  }
};

TEST(ReorgEstimateTest, FormatsHoursMinutesAndSeconds) {
  // 1000 records take 90.9 seconds, cut to 00:01:30. 9999999 records come to about 252 hours, past
  // the 100 hours at which FormatDuration gives up on digits.
  const struct {
    int64_t records;
    const char* shown;
  } cases[] = {
      {0, "00:00:00"},         {5, "00:00:00"},
      {30, "00:00:02"},        {1000, "00:01:30"},
      {11 * 3600, "01:00:00"}, {11 * 3600 * 25, "25:00:00"},
      {9999999, "########"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(ReorgEstimate(c.records)), c.shown) << c.records;
  }
}

TEST_F(StatisticsTest, ShowsFiguresOfFiveRecordsPerFile) {
  AddRecordsToTheSix(5);
  // The reject key ends the first Accept, so the figures are drawn once and exactly one screen is
  // kept.
  Keys({rt::kRejectKey});
  MEM_LEFT();
  ASSERT_EQ(term_->waits.size(), 1u);
  const rt::Screen& s = term_->waits[0];

  EXPECT_EQ(At(s, 1, 1, 1), "╔");
  EXPECT_EQ(At(s, 1, 36, 1), "╗");
  EXPECT_EQ(At(s, 4, 1, 2), "╟─");
  EXPECT_EQ(At(s, 4, 36, 1), "╢");
  EXPECT_EQ(At(s, 2, 12, 15), data::G.VERSION.substr(0, 15));
  EXPECT_EQ(At(s, 3, 4, 8), "22/12/26");
  EXPECT_EQ(At(s, 3, 14, 10), "Statistics");
  EXPECT_EQ(At(s, 3, 27, 8), "13:14:15");
  EXPECT_EQ(AttrAt(s, 3, 14), 0x0E);
  EXPECT_EQ(At(s, 5, 5, 13), "Conventional:");
  EXPECT_EQ(At(s, 6, 5, 13), "Virtual     :");
  EXPECT_EQ(At(s, 7, 5, 13), "Total       :");
  // Free memory differs between machines, so only the form is checked: right-aligned, commas
  // between groups of three, no leading zero except a lone 0.
  const std::regex memory(" *[1-9][0-9]{0,2}(,[0-9]{3})*|              0");
  for (int row = 5; row <= 7; ++row) {
    EXPECT_TRUE(std::regex_match(At(s, row, 19, 15), memory))
        << "'" << At(s, row, 19, 15) << "'";
  }
  EXPECT_EQ(At(s, 9, 9, 21), "Files in use/RECORDS:");

  for (const FileRow& f : kRows) {
    const std::string label(f.file->def().label);
    const std::string name = rt::TrimRight(At(s, f.row, 3, 32));
    const std::string file_name(f.file->def().file_name);
    // A path over 32 characters is shown as "..." and its end, so only the ending can be compared
    // for every folder.
    EXPECT_TRUE(name.size() >= file_name.size() &&
                name.compare(name.size() - file_name.size(), file_name.size(),
                             file_name) == 0)
        << label << ": " << name;
    if (f.file->path().size() <= 32) {
      EXPECT_EQ(name, f.file->path());
    }
    EXPECT_EQ(At(s, f.row + 1, 3, 9), "        5") << label;
    EXPECT_EQ(At(s, f.row + 1, 14, 12), "- EST REORG:") << label;
    EXPECT_EQ(At(s, f.row + 1, 27, 8), "00:00:00") << label;
  }
  // EVIDENCE.DAT on the free row above the six.
  EXPECT_EQ(At(s, 8, 3, 32), "EVIDENCE.DAT         0  00:00:00");
  // 30 records: 2.7 seconds, from the total count.
  EXPECT_EQ(At(s, 22, 9, 17), "Total est. REORG:");
  EXPECT_EQ(AttrAt(s, 22, 9), 0x0F);
  // Each file's 5 records round down to 00:00:00, so a sum of the shown estimates would be zero; 2
  // seconds proves the total count is used.
  EXPECT_EQ(At(s, 22, 27, 8), "00:00:02");
  EXPECT_EQ(AttrAt(s, 22, 27), 0x0F);
  EXPECT_EQ(At(s, 23, 9, 20), "Reorganise ALL files");
  EXPECT_EQ(At(s, 24, 17, 4), "Quit");
  EXPECT_NE(AttrAt(s, 23, 9), AttrAt(s, 24, 17));  // the first is highlighted
}

TEST_F(StatisticsTest, FilesOfTheCurrentFolderShowTheirOwnNames) {
  // The fixture's files belong to another folder, so they are closed before the directory changes
  // and FILES_OPEN is cleared before opening again.
  rt::CloseAllFiles();
  const fs::path home = fs::current_path();
  fs::current_path(dir_.path());
  rt::DataFile::SetDirectory(".");
  data::G.FILES_OPEN = 0;
  G_OPENFILES();
  Keys({rt::kRejectKey});
  MEM_LEFT();
  // The working directory is shared by the whole process, so it is put back before the checks.
  fs::current_path(home);
  const rt::Screen& s = term_->waits.at(0);
  for (const FileRow& f : kRows) {
    EXPECT_EQ(rt::TrimRight(At(s, f.row, 3, 32)),
              std::string(f.file->def().file_name));
  }
}

TEST_F(StatisticsTest, EvidenceCountsInItsRowAndTheTotal) {
  AddRecords(data::EVIDENCE, 22);
  AddRecordsToTheSix(1);  // 6 + 22 = 28 records: 2.5 seconds
  Keys({rt::kRejectKey});
  MEM_LEFT();
  const rt::Screen& s = term_->waits.at(0);
  EXPECT_EQ(At(s, 8, 16, 9), "       22");
  EXPECT_EQ(At(s, 8, 27, 8), "00:00:02");
  // The six records alone would show 00:00:00, so this also proves that EVIDENCE is counted in the
  // total.
  EXPECT_EQ(At(s, 22, 27, 8), "00:00:02");
  EXPECT_EQ(At(s, 9, 9, 21), "Files in use/RECORDS:");
}

TEST_F(StatisticsTest, EmptyFilesShowZero) {
  Keys({rt::kRejectKey});
  MEM_LEFT();
  const rt::Screen& s = term_->waits.at(0);
  for (const FileRow& f : kRows) {
    EXPECT_EQ(At(s, f.row + 1, 3, 9), "        0");
    EXPECT_EQ(At(s, f.row + 1, 27, 8), "00:00:00");
  }
  EXPECT_EQ(At(s, 22, 27, 8), "00:00:00");
}

TEST_F(StatisticsTest, ReorganiseAllFilesReopensThemAndCountsAfresh) {
  AddRecordsToTheSix(5);
  // Two deleted items leave empty slots until the reorganisation.
  for (uint32_t slot : {2u, 4u}) {
    // Delete takes no slot and acts on the record just read, so GetAt must come first.
    ASSERT_TRUE(data::ITEM.GetAt(slot).ok());
    ASSERT_TRUE(data::ITEM.Delete().ok());
  }
  // Measured after the deletions, so any shrinking found later comes from the reorganisation.
  const auto size_before = fs::file_size(dir_.File("ITEM.DAT"));

  Keys({rt::kEnter, rt::kRejectKey});
  MEM_LEFT();

  std::vector<std::pair<std::string, std::string>> expected;
  // The order in which files are reopened, not their order on screen; each finishes its three
  // steps before the next starts, 21 steps in all.
  for (const char* label : {"ITEM", "INSURERS", "OWNERS", "POLICIES",
                            "LOCATION", "COVER", "EVIDENCE"}) {
    for (const char* status :
         {"Reorganising file", "Opening", "ALREADY OPEN! JUST TESTING..."}) {
      expected.emplace_back(label, status);
    }
  }
  EXPECT_EQ(OpenSteps(term_->frames), expected);
  EXPECT_EQ(data::G.FILES_OPEN, 1);
  EXPECT_EQ(data::G.REORG_PENDING, 0);
  EXPECT_LT(fs::file_size(dir_.File("ITEM.DAT")), size_before);
  for (rt::DataFile* f : data::AllFiles()) EXPECT_TRUE(f->is_open());

  // Enter only raises the request; the loop's next G_OPENFILES carries it out before the second
  // wait, whose screen has the new counts.
  ASSERT_EQ(term_->waits.size(), 2u);
  const rt::Screen& s = term_->waits[1];
  EXPECT_EQ(At(s, 11, 3, 9), "        3");
  EXPECT_EQ(At(s, 13, 3, 9), "        5");
  EXPECT_EQ(At(s, 22, 27, 8), "00:00:02");  // 28 records
  // The window's own figures stay under the file windows.
  EXPECT_EQ(At(s, 8, 3, 12), "EVIDENCE.DAT");
  EXPECT_EQ(At(s, 3, 14, 10), "Statistics");
}

TEST_F(StatisticsTest, WaysBack) {
  const struct {
    const char* name;
    std::vector<int> keys;
  } cases[] = {
      {"Quit", {rt::kDown, rt::kEnter}},
      {"Esc", {rt::kEsc}},
      {"reject key", {rt::kRejectKey}},
  };
  for (const auto& c : cases) {
    Keys(c.keys);
    MEM_LEFT();
    // Leftover keys would mean the window closed too early.
    EXPECT_TRUE(term_->script_empty()) << c.name;
    EXPECT_EQ(data::G.REORG_PENDING, 0) << c.name;
  }
}

TEST(ReorgTest, RaisesTheRequest) {
  data::ResetGlobals();
  // Starts at 1 so that the 0 below can only be REORG's doing.
  data::G.FILES_OPEN = 1;
  REORG();
  EXPECT_EQ(data::G.REORG_PENDING, 1);
  EXPECT_EQ(data::G.FILES_OPEN, 0);
  data::ResetGlobals();
}

}  // namespace
}  // namespace hinv::app::testing
