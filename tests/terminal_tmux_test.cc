// The real binary in a real terminal where only the terminal shows it: the
// cursor's shape for insert and overwrite, and the message of a terminal
// too small for the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

using hinv::testing::Count;
using hinv::testing::HaveTmux;
using hinv::testing::PaneText;
using hinv::testing::ReadFile;
using hinv::testing::TmuxSession;

const char* Binary() {
  const char* binary = std::getenv("HINV_BINARY");
  return binary != nullptr && fs::exists(binary) ? binary : nullptr;
}

std::string Command(const std::string& binary) {
  return "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " + binary;
}

// xterm's cursor styles (DECSCUSR), as the terminal description gives them.
constexpr char kBar[] = "\x1b[6 q";
constexpr char kBlock[] = "\x1b[2 q";
constexpr char kUsers[] = "\x1b[0 q";

TEST(TerminalEndToEnd, TheCursorIsALineInInsertAndABlockInOverwrite) {
  if (Binary() == nullptr) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "no tmux";
  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  TmuxSession tmux;
  ASSERT_TRUE(tmux.NewWindow("run", "sleep 0.3; " + Command(Binary()), data));
  const std::string log = dir.path() + "/pane.log";
  ASSERT_TRUE(tmux.LogTo(log));
  std::string screen;
  ASSERT_TRUE(tmux.WaitForText("Inventory Category", &screen)) << screen;
  // "Locations": its empty list opens the add form at once, in insert mode.
  tmux.Keys("End Up Up Enter");
  ASSERT_TRUE(tmux.WaitForText("Location update", &screen)) << screen;
  ASSERT_TRUE(tmux.WaitUntil([&] { return Count(ReadFile(log), kBar) >= 1; }))
      << "no line cursor in insert mode";
  EXPECT_EQ(Count(ReadFile(log), kBlock), 0u);

  tmux.Keys("IC");  // Ins: overwrite
  ASSERT_TRUE(tmux.WaitUntil([&] { return Count(ReadFile(log), kBlock) == 1; }))
      << "no block cursor in overwrite";
  tmux.Keys("IC");  // insert again
  ASSERT_TRUE(tmux.WaitUntil([&] { return Count(ReadFile(log), kBar) >= 2; }));

  // The next form starts in insert mode whatever this one was left in.
  tmux.Keys("IC");
  ASSERT_TRUE(
      tmux.WaitUntil([&] { return Count(ReadFile(log), kBlock) == 2; }));
  tmux.Type("Hall");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("║Hall", &screen)) << screen;
  tmux.Keys("IC");  // Ins on the list: add
  ASSERT_TRUE(tmux.WaitForText("Record Will be added", &screen)) << screen;
  // Ins here overwrites (a block again): the form started in insert mode.
  tmux.Keys("IC");
  ASSERT_TRUE(
      tmux.WaitUntil([&] { return Count(ReadFile(log), kBlock) == 3; }));
  const std::string output = ReadFile(log);
  EXPECT_LT(output.rfind(kBar), output.rfind(kBlock));

  // Leaving gives the terminal its own cursor back.
  tmux.Keys("C-x");
  tmux.Keys("Escape");
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForEnd());
  EXPECT_GE(Count(ReadFile(log), kUsers), 1u);
}

// A terminal smaller than the screen shows what is wrong, wrapped to what
// fits; back at 80 x 25 the screen comes back.
TEST(TerminalEndToEnd, ATooSmallTerminalSaysSoInWhatFits) {
  if (Binary() == nullptr) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "no tmux";
  hinv::testing::TempDir dir;
  TmuxSession tmux;
  ASSERT_TRUE(tmux.NewWindow("run", Command(Binary()), dir.path()));
  std::string screen;
  ASSERT_TRUE(tmux.WaitForText("Inventory Category", &screen)) << screen;
  struct Case {
    int cols, rows;
    std::vector<std::string> shown;
  } cases[] = {
      {60,
       10,
       {"HINV needs a terminal of at least 80 x 25. This one is 60 x",
        "10: please enlarge it."}},
      {10, 5, {"HINV needs", "80 x 25;", "this is 10", "x 5."}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(
        tmux.Run("resize-window -t " + tmux.Target() + " -x " +
                 std::to_string(c.cols) + " -y " + std::to_string(c.rows)),
        0);
    ASSERT_TRUE(tmux.WaitFor(
        [&](const PaneText& t) { return t.Has(c.shown.back()); }, &screen))
        << screen;
    for (size_t i = 0; i < c.shown.size(); ++i)
      EXPECT_TRUE(tmux.last().TextAt(int(i) + 1, 1, c.shown[i]));
  }
  ASSERT_EQ(tmux.Run("resize-window -t " + tmux.Target() + " -x 80 -y 25"), 0);
  ASSERT_TRUE(tmux.WaitForText("Inventory Category", &screen)) << screen;
}

}  // namespace
