// Runs the real hinv binary in tmux at 80 x 25 in an empty folder: the title
// and the six file-opening windows of a first run, the menu, the statistics
// window on its key, and the end of the program on Esc.
//
// Everything the program writes to the terminal is kept (pipe-pane), so a
// moment that passes too quickly to capture can be looked at afterwards: the
// output up to that moment is replayed into a second pane of the same size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/evidence.h"
#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

using hinv::testing::Count;
using hinv::testing::HaveTmux;
using hinv::testing::PaneText;
using hinv::testing::ReadFile;
using hinv::testing::TmuxSession;

constexpr char kShell[] =
    "env PS1=e2e$\\  TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh";

TEST(EndToEnd, FirstRunMenuStatisticsAndEnd) {
  const char* binary = std::getenv("HINV_BINARY");
  if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";

  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  TmuxSession tmux;
  ASSERT_TRUE(tmux.NewWindow("run", kShell, dir.path()));
  ASSERT_TRUE(tmux.WaitForText("e2e$"));

  const std::string log = dir.path() + "/pane.log";
  tmux.LogTo(log);
  tmux.Type("cd " + data + " && " + std::string(binary));
  tmux.Keys("Enter");

  std::string screen;
  // The menu is drawn row by row: wait until it is all there.
  ASSERT_TRUE(tmux.WaitFor(
      [](const PaneText& t) {
        return t.Has("Inventory Category") && t.Has("Configuration Control") &&
               t.Has("Insurance type") && t.Has("ESC Quit");
      },
      &screen))
      << screen;
  for (const char* name : {"ITEM", "INSURERS", "OWNERS", "POLICIES", "LOCATION",
                           "COVER", "EVIDENCE"}) {
    EXPECT_TRUE(fs::exists(data + "/" + name + ".DAT")) << name;
  }

  // Each file was shown "IN CREATION" over the title screen: replay the
  // output up to each of those moments and look at the screen then.
  const std::string output = ReadFile(log);
  std::vector<size_t> moments;
  for (size_t at = output.find("IN CREATION"); at != std::string::npos;
       at = output.find("IN CREATION", at + 1)) {
    moments.push_back(at + 11);
  }
  ASSERT_EQ(moments.size(), 7u);
  const char* labels[] = {"ITEM",     "INSURERS", "OWNERS",  "POLICIES",
                          "LOCATION", "COVER",    "EVIDENCE"};
  for (size_t i = 0; i < moments.size(); ++i) {
    const std::string part = dir.path() + "/part" + std::to_string(i);
    std::ofstream(part, std::ios::binary) << output.substr(0, moments[i]);
    const std::string window = "replay" + std::to_string(i);
    ASSERT_TRUE(tmux.NewWindow(window,
                               "env LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c \"cat " +
                                   part + "; echo; echo REPLAYED; sleep 60\"",
                               dir.path()));
    std::string shown;
    ASSERT_TRUE(tmux.WaitForText("REPLAYED", &shown, window));
    EXPECT_NE(shown.find("I N V E N T O R Y"), std::string::npos) << shown;
    EXPECT_NE(shown.find("M A N A G E M E N T"), std::string::npos) << shown;
    EXPECT_NE(shown.find("STATUS:IN CREATION"), std::string::npos) << shown;
    EXPECT_NE(shown.find("FILE :" + std::string(labels[i])), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Please wait"), std::string::npos) << shown;
  }

  // The statistics key, F9 or Alt-S, opens the statistics window; Esc
  // goes back to the menu.
  for (const char* key : {"F9", "M-s"}) {
    tmux.Keys(key);
    ASSERT_TRUE(tmux.WaitFor(
        [](const PaneText& s) {
          return s.Has("Files in use/RECORDS:") &&
                 s.Has("Reorganise ALL files") && s.Has("ITEM.DAT") &&
                 s.Has("EVIDENCE.DAT");
        },
        &screen))
        << key << "\n"
        << screen;
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitFor(
        [](const PaneText& s) {
          return !s.Has("Files in use") && s.Has("Inventory Category");
        },
        &screen))
        << screen;
  }

  // F1 shows the menu's help; Esc leaves it.
  tmux.Keys("F1");
  ASSERT_TRUE(tmux.WaitForText("The main menu of HINV.", &screen)) << screen;
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor(
      [](const PaneText& s) {
        return !s.Has("The main menu of HINV.") && s.Has("Inventory Category");
      },
      &screen))
      << screen;

  // Esc on the menu ends the program; the shell prompt is back.
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor(
      [](const PaneText& s) {
        return !s.Has("Inventory Category") && Count(s.text(), "e2e$") >= 2;
      },
      &screen))
      << screen;
  tmux.Type("echo rc=$?");
  tmux.Keys("Enter");
  EXPECT_TRUE(tmux.WaitForText("rc=0", &screen)) << screen;

  // The files were closed cleanly: they open with sound keys.
  hinv::rt::DataFile::SetDirectory(data);
  for (hinv::rt::DataFile* f : hinv::data::EveryFile()) {
    EXPECT_EQ(f->Open().code(), 0) << f->def().label;
  }
  hinv::rt::CloseAllFiles();
  hinv::rt::DataFile::SetDirectory(".");
}

TEST(EndToEnd, CommandLine) {
  const char* binary = std::getenv("HINV_BINARY");
  if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "no binary";
  const std::string out =
      hinv::testing::CommandOutput(std::string(binary) + " --help");
  EXPECT_NE(out.find("usage: hinv"), std::string::npos) << out;
  EXPECT_NE(out.find("hinv check [DIR]"), std::string::npos) << out;
  EXPECT_NE(
      std::system((std::string(binary) + " nonsense 2>/dev/null").c_str()), 0);

  // Without a terminal the program says so and touches no file.
  hinv::testing::TempDir dir;
  const std::string run =
      "cd " + dir.path() + " && " + binary + " </dev/null >/dev/null 2>&1";
  EXPECT_NE(std::system(run.c_str()), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
