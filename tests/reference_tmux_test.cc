// Runs the real hinv binary in tmux at 80 x 25 in an empty folder and keeps
// the locations from the main menu: the add form opens at once, locations
// are added and listed in name order, a repeated name is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

using hinv::testing::TmuxSession;

// The screen lines, to look at one row.
std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = screen.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    lines.push_back(screen.substr(start, nl - start));
  }
  return lines;
}

bool RowHas(const std::string& screen, int row, const std::string& text) {
  const std::vector<std::string> lines = Lines(screen);
  return row >= 1 && row <= static_cast<int>(lines.size()) &&
         lines[row - 1].find(text) != std::string::npos;
}

TEST(ReferenceEndToEnd, AddsAndListsLocations) {
  const char* binary = std::getenv("HINV_BINARY");
  if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "no binary";
  if (!hinv::testing::HaveTmux()) GTEST_SKIP() << "no tmux";

  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  TmuxSession tmux;
  ASSERT_TRUE(
      tmux.NewWindow("ref",
                     "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                         std::string(binary),
                     data));
  std::string screen;
  ASSERT_TRUE(tmux.WaitForText("Inventory Category", &screen)) << screen;

  // "Locations" is two items before the last of the menu. An empty file
  // opens the add form at once, with the first identifier.
  tmux.Keys("End Up Up Enter");
  ASSERT_TRUE(tmux.WaitForText("Location update", &screen)) << screen;
  EXPECT_TRUE(RowHas(screen, 12, "Record Will be added")) << screen;
  EXPECT_TRUE(RowHas(screen, 14, "LOCATION ID#:   1")) << screen;

  tmux.Type("Kitchen");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("║Kitchen", &screen)) << screen;
  EXPECT_TRUE(RowHas(screen, 7, "╡Location╞")) << screen;
  EXPECT_TRUE(RowHas(screen, 8, "║INS:add DELete ENT:change║")) << screen;
  EXPECT_TRUE(RowHas(screen, 11, "║Kitchen ")) << screen;
  EXPECT_TRUE(RowHas(screen, 18, "╡ESC Quit╞")) << screen;

  tmux.Keys("IC");
  ASSERT_TRUE(tmux.WaitForText("LOCATION ID#:   2", &screen)) << screen;
  tmux.Type("Attic");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("║Attic", &screen)) << screen;
  EXPECT_TRUE(RowHas(screen, 11, "║Attic ")) << screen;
  EXPECT_TRUE(RowHas(screen, 12, "║Kitchen ")) << screen;

  // The same name in other letters is refused; the reject key leaves.
  tmux.Keys("IC");
  ASSERT_TRUE(tmux.WaitForText("LOCATION ID#:   3", &screen)) << screen;
  tmux.Type("KITCHEN");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Would create duplicate", &screen)) << screen;
  tmux.Keys("C-x");
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Configuration Control", &screen)) << screen;
  tmux.Keys("Escape");
  tmux.WaitForEnd();

  // Two locations were written, numbered 1 and 2.
  using hinv::data::LOC;
  using hinv::data::LOCATION;
  hinv::rt::DataFile::SetDirectory(data);
  ASSERT_EQ(LOCATION.Open().code(), 0);
  std::vector<std::string> rooms;
  LOCATION.SetStart(LOC.ROOM_KEY);
  while (LOCATION.Next().ok()) {
    rooms.push_back(hinv::rt::TrimRight(LOC.ROOM.get()) + "=" +
                    std::to_string(LOC.ROOM_NO.get()));
  }
  EXPECT_EQ(rooms, (std::vector<std::string>{"Attic=2", "Kitchen=1"}));
  hinv::rt::CloseAllFiles();
  hinv::rt::DataFile::SetDirectory(".");
}

}  // namespace
