// The installed program: `cmake --install` (what `make install` runs) puts
// hinv and its manual page under a prefix; the installed binary, with no
// help file anywhere near it, still shows help, and a HINV_1.HLP in the data
// folder still wins over the built-in text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/globals.h"
#include "runtime/base/values.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

using hinv::testing::CommandOutput;
using hinv::testing::HaveTmux;
using hinv::testing::PaneText;
using hinv::testing::ReadFile;
using hinv::testing::ShellQuote;
using hinv::testing::TmuxSession;

constexpr char kShell[] =
    "env PS1=ins$\\  TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh";

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("HINV_BINARY");
    const char* cmake = std::getenv("HINV_CMAKE");
    if (binary == nullptr || !fs::exists(binary) || cmake == nullptr)
      GTEST_SKIP() << "no binary";
    prefix_ = dir_.path() + "/prefix";
    const std::string build = fs::path(binary).parent_path().string();
    const std::string command = ShellQuote(cmake) + " --install " +
                                ShellQuote(build) + " --prefix " +
                                ShellQuote(prefix_) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  hinv::testing::TempDir dir_;
  std::string prefix_;
};

TEST_F(InstallTest, InstallsTheProgramAndItsManualPage) {
  EXPECT_TRUE(fs::exists(prefix_ + "/bin/hinv"));
  EXPECT_FALSE(fs::exists(prefix_ + "/bin/HINV_1.HLP"));
  const std::string manual = ReadFile(prefix_ + "/share/man/man1/hinv.1");
  ASSERT_FALSE(manual.empty());
  EXPECT_EQ(manual.rfind(".TH HINV 1", 0), 0u);
  EXPECT_EQ(CommandOutput(ShellQuote(prefix_ + "/bin/hinv") + " --version"),
            hinv::rt::Trim(hinv::data::G.VERSION) + "\n");
}

// Every command that `hinv --help` lists has its entry in the manual page,
// and every setting the program reads is there too.
TEST_F(InstallTest, TheManualPageNamesEveryCommandAndSetting) {
  const std::string manual = ReadFile(prefix_ + "/share/man/man1/hinv.1");
  std::istringstream usage(
      CommandOutput(ShellQuote(prefix_ + "/bin/hinv") + " --help"));
  std::string line;
  int commands = 0;
  while (std::getline(usage, line)) {
    // The first line ("usage: hinv   run HINV ...") is the program itself.
    if (line.rfind("usage:", 0) == 0) continue;
    std::istringstream words(line);
    std::string hinv, command;
    words >> hinv >> command;
    if (hinv != "hinv" || command.empty() || command == "CMD") continue;
    ++commands;
    // roff writes a minus sign as \-.
    std::string roff;
    for (char c : command)
      roff += c == '-' ? std::string("\\-") : std::string(1, c);
    command = roff;
    const bool listed = manual.find("\n.B " + command) != std::string::npos ||
                        manual.find("\n.BR " + command) != std::string::npos ||
                        manual.find("\n.BI " + command) != std::string::npos;
    EXPECT_TRUE(listed) << command << " is not in the manual page";
  }
  EXPECT_GE(commands, 4);
  for (const char* setting :
       {"HINV_OWNER", "HINV_PRINT_COMMAND", "HINV_DRIVE_", "EXIT STATUS"})
    EXPECT_NE(manual.find(setting), std::string::npos) << setting;
}

TEST_F(InstallTest, TheInstalledBinaryShowsItsBuiltInHelp) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string data = dir_.path() + "/data";
  fs::create_directory(data);
  TmuxSession tmux;
  ASSERT_TRUE(tmux.NewWindow("run", kShell, data));
  ASSERT_TRUE(tmux.WaitForText("ins$"));
  tmux.Type(ShellQuote(prefix_ + "/bin/hinv"));
  tmux.Keys("Enter");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor(
      [](const PaneText& t) {
        return t.Has("Inventory Category") && t.Has("ESC Quit");
      },
      &screen))
      << screen;
  tmux.Keys("F1");
  ASSERT_TRUE(tmux.WaitForText("The main menu of HINV.", &screen)) << screen;
  EXPECT_EQ(screen.find("No help is available"), std::string::npos);
  tmux.Keys("Escape");
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor(
      [](const PaneText& t) { return !t.Has("Inventory Category"); }, &screen))
      << screen;

  // A help file in the data folder is read instead of the built-in text.
  std::ofstream(data + "/HINV_1.HLP") << "[main]\nThis household's own help.\n";
  tmux.Type(ShellQuote(prefix_ + "/bin/hinv"));
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(
      [](const PaneText& t) {
        return t.Has("Inventory Category") && t.Has("ESC Quit");
      },
      &screen))
      << screen;
  tmux.Keys("F1");
  ASSERT_TRUE(tmux.WaitForText("This household's own help.", &screen))
      << screen;
  tmux.Keys("Escape");
  tmux.Keys("Escape");
}

}  // namespace
