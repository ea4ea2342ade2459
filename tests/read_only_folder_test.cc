// A household on a medium that cannot be written (a backup on a read-only
// stick, a folder of another user), tried with the real hinv: the files are
// opened for reading, check, dump and reports work and change nothing, the
// program's title says READ ONLY and every write is refused with one
// message; a folder another HINV has is refused once, with status 1.
//
// The read-only medium is a read-only bind mount in a user and mount
// namespace of the test's own (unshare -rm), so nothing outside the test
// sees it and it stops root as well as anyone (permission bits do not stop
// root). Where unshare is missing or the system allows no namespace, the
// cases that need it are skipped and say why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace hinv::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineMs = 60000;
constexpr char kRefusal[] = "READ ONLY: cannot be changed";

// "sh -c" of script with dir mounted read-only over itself.
std::string OnReadOnly(const std::string& dir, const std::string& script) {
  return "unshare -rm sh -c " +
         ShellQuote("mount -o bind,ro " + ShellQuote(dir) + " " +
                    ShellQuote(dir) + " && " + script);
}

ChildResult Sh(const std::string& command) {
  return RunChild({"sh", "-c", command}, kDeadlineMs);
}

class ReadOnlyFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (HinvBinary().empty()) GTEST_SKIP() << "HINV_BINARY not set";
    if (Sh("command -v unshare").status != 0)
      GTEST_SKIP() << "unshare is not installed";
    const ChildResult ns = Sh("unshare -rm true");
    if (ns.status != 0)
      GTEST_SKIP() << "no mount namespace can be made here: " << ns.err;
    data_ = tmp_.File("data");
    ASSERT_EQ(RunChild({HinvBinary(), "demo", "50", data_}, kDeadlineMs).status,
              0);
    // The mount must really stop writes, root's included.
    const ChildResult probe = Sh(OnReadOnly(
        data_, "! touch " + ShellQuote(data_ + "/probe") + " 2>/dev/null"));
    ASSERT_EQ(probe.status, 0)
        << "the read-only mount let a write through: " << probe.err;
    ASSERT_FALSE(fs::exists(data_ + "/probe"));
  }

  // Every file's name and bytes, to show that nothing changed.
  std::string Snapshot() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(data_))
      all += e.path().string() + "=" +
             (e.is_regular_file() ? ReadFile(e.path().string()) : "") + ";";
    return all;
  }
  std::string Hinv(const std::string& args) const {
    return ShellQuote(HinvBinary()) + " " + args;
  }
  ChildResult HinvOnReadOnly(const std::string& args) const {
    return Sh(OnReadOnly(data_, Hinv(args)));
  }

  TempDir tmp_;
  std::string data_;
};

TEST_F(ReadOnlyFolderTest, ToolsReadAndChangeNothing) {
  const std::string before = Snapshot();
  const ChildResult check = HinvOnReadOnly("check " + ShellQuote(data_));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("ITEM.DAT           50 records"), std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("rebuilt"), std::string::npos) << check.out;

  const ChildResult dump =
      HinvOnReadOnly("dump " + ShellQuote(data_ + "/ITEM.DAT"));
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("\n50 records"), std::string::npos);

  const std::string out = tmp_.File("report");
  const ChildResult report = HinvOnReadOnly(
      "report full --to " + ShellQuote(out) + " " + ShellQuote(data_));
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_NE(ReadFile(out).find("Total value of Inventory"), std::string::npos);

  // The folder's own report device cannot be written: said in one line.
  const ChildResult in_folder =
      HinvOnReadOnly("report full " + ShellQuote(data_));
  EXPECT_EQ(in_folder.status, 1);
  EXPECT_NE(in_folder.err.find("Read-only file system"), std::string::npos)
      << in_folder.err;
  EXPECT_EQ(Count(in_folder.err, "\n"), 1u) << in_folder.err;
  EXPECT_EQ(Snapshot(), before);
}

// Keys that must be rebuilt cannot be here: the check says so and fails,
// and repairs nothing.
TEST_F(ReadOnlyFolderTest, CheckRepairsNothingAndSaysWhy) {
  ASSERT_TRUE(fs::remove(data_ + "/OWNERS.KEY"));
  const std::string before = Snapshot();
  const ChildResult check = HinvOnReadOnly("check " + ShellQuote(data_));
  EXPECT_EQ(check.status, 1) << check.out;
  const size_t owners = check.out.find("OWNERS.DAT");
  ASSERT_NE(owners, std::string::npos) << check.out;
  const std::string line =
      check.out.substr(owners, check.out.find('\n', owners) - owners);
  EXPECT_NE(
      line.find(std::string("keys  not repaired (keys must be rebuilt): ") +
                kRefusal),
      std::string::npos)
      << line;
  EXPECT_NE(check.out.find("ITEM.DAT           50 records  4 keys  ok"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ReadOnlyFolderTest, ProgramSaysReadOnlyAndRefusesWrites) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  // A copy without the location keys: they are built in memory.
  ASSERT_TRUE(fs::remove(data_ + "/LOCATION.KEY"));
  const std::string before = Snapshot();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.NewWindow(
      "ro", OnReadOnly(data_, "cd " + ShellQuote(data_) +
                                  " && exec env TERM=xterm-256color "
                                  "LANG=C.UTF-8 " +
                                  ShellQuote(HinvBinary()))));
  ASSERT_TRUE(tmux.WaitForText("Inventory Category")) << tmux.last().text();
  // Every file opened at once, no window about any of them.
  EXPECT_FALSE(tmux.last().Has("NOT OPENED")) << tmux.last().text();
  EXPECT_FALSE(tmux.last().Has("NOT REBUILT")) << tmux.last().text();
  // In the top frame, between the version and "ESC Quit"; nothing moved.
  EXPECT_TRUE(tmux.last().TextAt(1, 51, "╡READ ONLY╞"));
  EXPECT_TRUE(tmux.last().TextAt(1, 8, "╡F1 Help╞"));
  EXPECT_TRUE(tmux.last().TextAt(1, 65, "╡ESC Quit╞"));

  // "Locations": the list shows; adding is refused with the one message.
  tmux.Keys("End Up Up");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Bathroom")) << tmux.last().text();
  tmux.Keys("IC");
  ASSERT_TRUE(tmux.WaitForText(kRefusal)) << tmux.last().text();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has(kRefusal) && s.Has("Bathroom");
  })) << tmux.last().text();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Bathroom") && s.Has("Inventory Category");
  })) << tmux.last().text();
  tmux.Keys("C-x");
  ASSERT_TRUE(tmux.WaitForEnd()) << tmux.last().text();
  EXPECT_EQ(Snapshot(), before);
}

// Two programs on a read-only folder that has no lock file meet at the
// folder itself: the second says so once and ends with status 1.
TEST_F(ReadOnlyFolderTest, WithoutItsLockFileTheFolderItselfIsTaken) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(fs::remove(data_ + "/HINV.LCK"));
  const std::string cd = "cd " + ShellQuote(data_) + " && ";
  const std::string hinv =
      "env TERM=xterm-256color LANG=C.UTF-8 " + ShellQuote(HinvBinary());
  TmuxSession tmux;
  ASSERT_TRUE(tmux.NewWindow("first", OnReadOnly(data_, cd + "exec " + hinv)));
  ASSERT_TRUE(tmux.WaitForText("Inventory Category")) << tmux.last().text();
  ASSERT_TRUE(tmux.NewWindow(
      "second",
      OnReadOnly(data_, cd + hinv + "; echo \"exit status $?\"; sleep 60")));
  ASSERT_TRUE(tmux.WaitForText("exit status", nullptr, "second"))
      << tmux.last().text();
  EXPECT_EQ(
      Count(tmux.last().text(), "HINV is already running on this folder\n"), 1u)
      << tmux.last().text();
  EXPECT_TRUE(tmux.last().Has("exit status 1")) << tmux.last().text();
  tmux.Keys("C-x", "first");
  EXPECT_TRUE(tmux.WaitForEnd("first"));
  EXPECT_FALSE(fs::exists(data_ + "/HINV.LCK"));
}

// A folder that another HINV has: said once, status 1, no screen.
TEST(FolderInUseTest, SecondProgramSaysSoOnceAndEnds) {
  if (HinvBinary().empty()) GTEST_SKIP() << "HINV_BINARY not set";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir tmp;
  ASSERT_EQ(
      RunChild({HinvBinary(), "demo", "5", tmp.path()}, kDeadlineMs).status, 0);
  const std::string lock = tmp.File("HINV.LCK");
  // The holder takes the lock before it writes its mark.
  const std::string held = tmp.File("held");
  Child holder({"flock", lock, "sh", "-c",
                "touch " + ShellQuote(held) + " && sleep 60"});
  TmuxSession tmux;
  ASSERT_TRUE(tmux.WaitUntil([&] { return fs::exists(held); }));
  ASSERT_TRUE(tmux.NewWindow("second",
                             "env TERM=xterm-256color " +
                                 ShellQuote(HinvBinary()) +
                                 "; echo \"exit status $?\"; sleep 60",
                             tmp.path()));
  ASSERT_TRUE(tmux.WaitForText("exit status")) << tmux.last().text();
  EXPECT_EQ(Count(tmux.last().text(),
                  "hinv: HINV is already running on this "
                  "folder\n"),
            1u)
      << tmux.last().text();
  EXPECT_TRUE(tmux.last().Has("exit status 1")) << tmux.last().text();
  EXPECT_FALSE(tmux.last().Has("Inventory Category"));
}

}  // namespace
}  // namespace hinv::testing
