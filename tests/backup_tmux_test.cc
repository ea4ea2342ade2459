// The menu's backup in the real binary under tmux: F8 and Alt-B open the
// backup window, Enter writes the archive while HINV holds its files, the
// window says where it went, and a run that wrote nothing leaves no exit
// backup in HINV_BACKUP_DIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tests/support/tool_runner.h"

namespace hinv::testing {
namespace {

namespace fs = std::filesystem;

TEST(BackupTmux, F8AndAltBWriteABackupWhileTheFilesStayOpen) {
  const char* binary = std::getenv("HINV_BINARY");
  if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string data = dir.path() + "/data";
  const std::string kept = dir.path() + "/kept";
  ASSERT_EQ(RunHinv({"demo", "50", data}).status, 0);
  TmuxSession tmux;
  const std::string shell =
      "env PS1=bk$\\  TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 "
      "HINV_BACKUP_DIR=" +
      kept + " sh";
  ASSERT_TRUE(tmux.NewWindow("run", shell, data));
  ASSERT_TRUE(tmux.WaitForText("bk$"));
  tmux.Type(std::string(binary));
  tmux.Keys("Enter");
  std::string screen;
  ASSERT_TRUE(tmux.WaitForText("F8 Backup", &screen)) << screen;
  ASSERT_TRUE(tmux.WaitForText("Configuration Control", &screen)) << screen;

  tmux.Keys("F8");
  ASSERT_TRUE(tmux.WaitForText("Backup of the data files", &screen)) << screen;
  EXPECT_NE(screen.find(kept + "/HINV-"), std::string::npos) << screen;
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Backup written to", &screen)) << screen;
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(
      [](const PaneText& t) { return !t.Has("Backup written to"); }, &screen))
      << screen;

  // While HINV holds the folder, the command-line backup is refused.
  ToolRun r = RunHinv({"backup", dir.path() + "/cli.tar.zst", data});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in use by another program"), std::string::npos);

  tmux.Keys("M-b");
  ASSERT_TRUE(tmux.WaitForText("Backup of the data files", &screen)) << screen;
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor(
      [](const PaneText& t) { return !t.Has("Backup of the data files"); },
      &screen))
      << screen;
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("bk$", &screen)) << screen;

  // One backup, the window's; the run wrote nothing, so no exit backup.
  int archives = 0;
  for (const auto& e : fs::directory_iterator(kept)) {
    ++archives;
    r = RunHinv({"verify", e.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("50 records  ok"), std::string::npos) << r.out;
  }
  EXPECT_EQ(archives, 1);
}

}  // namespace
}  // namespace hinv::testing
