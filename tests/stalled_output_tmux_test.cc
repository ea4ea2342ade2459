// Report output that takes nothing, and termination signals while the
// program waits on it, with the real hinv in tmux at 80 x 25 on a demo
// household large enough to fill a pipe: a print command that never reads
// gets the question "the print command is not reading: stop? (Y/N)", N
// waits on, Y stops the run and the menu comes back; a hang-up or a
// termination request while the run is stuck ends the program at once, the
// folder free for the next program and every item still there. However the
// run ends, the print command ends with it; it is given none of the
// program's files. The stand-in print command records its number and
// sleeps a while; whatever a test leaves of it is ended at the test's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace hinv::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kQuestion[] = "the print command is not reading: stop? (Y/N)";
constexpr int kItems = 400;  // about 100 KB of report: more than a pipe holds

// Whether a process has ended: gone, or a zombie not reaped yet.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string number, name, state;
  return !(stat >> number >> name >> state) || state == "Z" || state == "X";
}

// A print command that never reads: it writes its number beside itself,
// then sleeps long enough for any test, and no longer.
class StandIn {
 public:
  explicit StandIn(const TempDir& dir)
      : path_(dir.File("stand-in")), pid_file_(path_ + ".pid") {
    std::ofstream(path_) << "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 120\n";
    fs::permissions(path_, fs::perms::owner_all);
  }
  // Ends what a test left of it (never anything but the stand-in's sleep).
  ~StandIn() {
    const pid_t p = pid();
    if (p <= 0 || Ended(p)) return;
    std::ifstream cmdline("/proc/" + std::to_string(p) + "/cmdline");
    std::string program;
    std::getline(cmdline, program, '\0');
    if (program == "sleep") ::kill(p, SIGKILL);
  }
  const std::string& command() const { return path_; }
  // Its number once it has started, 0 before.
  pid_t pid() const {
    pid_t p = 0;
    std::ifstream(pid_file_) >> p;
    return p;
  }
  // The descriptors it was given.
  std::set<std::string> descriptors() const {
    std::set<std::string> fds;
    std::error_code ec;
    for (const auto& e :
         fs::directory_iterator("/proc/" + std::to_string(pid()) + "/fd", ec))
      fds.insert(e.path().filename().string());
    return fds;
  }

 private:
  std::string path_;
  std::string pid_file_;
};

class StalledOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (HinvBinary().empty()) GTEST_SKIP() << "HINV_BINARY not set";
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    data_ = dir_.File("data");
    ChildResult r =
        RunChild({HinvBinary(), "demo", std::to_string(kItems), data_}, 60000);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Starts hinv in the data folder with a print command that never reads,
  // sets the report device to PRN and starts the Full Inventory.
  void StartStalledReport() {
    const std::string command =
        "cd " + ShellQuote(data_) +
        " && echo $$ > ../pid && exec env TERM=xterm-256color LANG=C.UTF-8 "
        "HINV_PRINT_COMMAND=" +
        ShellQuote(stand_in_.command()) + " " + ShellQuote(HinvBinary());
    ASSERT_TRUE(tmux_.NewWindow("run", command, dir_.path()));
    ASSERT_TRUE(tmux_.WaitForText("Inventory Category")) << tmux_.last().text();
    ASSERT_TRUE(Choose("Report Device"));
    tmux_.Keys("Enter");
    ASSERT_TRUE(tmux_.WaitForText("Change Report Device name"));
    tmux_.Type("PRN");
    tmux_.Keys("Enter");
    ASSERT_TRUE(tmux_.WaitFor(
        [](const PaneText& s) { return !s.Has("Change Report Device name"); }));
    ASSERT_TRUE(Choose("4. Full Inventory"));
    tmux_.Keys("Enter");
    std::ifstream(dir_.File("pid")) >> pid_;
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(tmux_.WaitUntil([&] { return stand_in_.pid() > 0; }));
  }

  // The print command has ended (it may take a moment after the program).
  bool StandInEnded() {
    return tmux_.WaitUntil([&] { return Ended(stand_in_.pid()); });
  }

  // Moves the menu's highlight to the item by typing its first letters is
  // not what the menu does: Down until the screen shows it highlighted.
  bool Choose(const std::string& item) {
    for (int i = 0; i < 40; ++i) {
      if (Highlighted() == item) return true;
      const std::string before = tmux_.CaptureColours();
      tmux_.Keys("Down");
      tmux_.WaitUntil([&] { return tmux_.CaptureColours() != before; });
    }
    return false;
  }

  std::string Highlighted() {
    std::string capture = tmux_.CaptureColours(), text;
    int fg = 39, bg = 49;
    for (size_t i = 0; i < capture.size(); ++i) {
      if (capture[i] == '\x1b' && i + 1 < capture.size() &&
          capture[i + 1] == '[') {
        size_t end = capture.find('m', i);
        if (end == std::string::npos) break;
        std::string codes = capture.substr(i + 2, end - i - 2) + ";";
        for (size_t a = 0, b; (b = codes.find(';', a)) != std::string::npos;
             a = b + 1) {
          int c = std::atoi(codes.substr(a, b - a).c_str());
          if (c == 0) fg = 39, bg = 49;
          if ((c >= 30 && c <= 39) || (c >= 90 && c <= 97)) fg = c;
          if ((c >= 40 && c <= 49) || (c >= 100 && c <= 107)) bg = c;
        }
        i = end;
      } else if (fg == 30 && bg == 46 && capture[i] != '\n') {
        text += capture[i];
      }
    }
    size_t a = text.find_first_not_of(' ');
    size_t b = text.find_last_not_of(' ');
    return a == std::string::npos ? "" : text.substr(a, b - a + 1);
  }

  // Whether the program still runs: an ended one may stay a zombie of the
  // tmux server for a while.
  bool Running() const {
    if (pid_ <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return stat && state != "Z" && state != "X";
  }

  // The folder afterwards: free, sound, every item there.
  void ExpectFolderSoundAndFree() {
    ChildResult r = RunChild({HinvBinary(), "check", data_}, 60000);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("in use"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::to_string(kItems) + " records"),
              std::string::npos)
        << r.out;
  }

  TempDir dir_;
  StandIn stand_in_{dir_};
  std::string data_;
  TmuxSession tmux_;
  pid_t pid_ = -1;
};

TEST_F(StalledOutputTest, TheUserIsAskedAndCanWaitOrStop) {
  StartStalledReport();
  ASSERT_TRUE(tmux_.WaitForText(kQuestion)) << tmux_.last().text();
  // Its standard input, output and error, none of the program's files.
  EXPECT_EQ(stand_in_.descriptors(), (std::set<std::string>{"0", "1", "2"}));
  tmux_.Keys("n");
  // Asked again after a few more seconds of nothing taken.
  ASSERT_TRUE(
      tmux_.WaitFor([](const PaneText& s) { return !s.Has(kQuestion); }));
  ASSERT_TRUE(tmux_.WaitForText(kQuestion)) << tmux_.last().text();
  tmux_.Keys("y");
  // The run ends with the device error, said once.
  ASSERT_TRUE(tmux_.WaitFor([](const PaneText& s) {
    return !s.Has(kQuestion) && s.Has("the print command is not reading") &&
           s.Has("Press any key");
  })) << tmux_.last().text();
  tmux_.Keys("Enter");
  ASSERT_TRUE(tmux_.WaitFor([](const PaneText& s) {
    return s.Has("Inventory Category") && !s.Has("Report in Progress") &&
           !s.Has(kQuestion);
  })) << tmux_.last().text();
  // The stopped report's print command does not run on.
  EXPECT_TRUE(StandInEnded());
  tmux_.Keys("Escape");
  ASSERT_TRUE(tmux_.WaitUntil([&] { return !Running(); }))
      << CommandOutput("ps -o pid,stat,wchan:30,cmd --ppid " +
                       std::to_string(pid_) + " -p " + std::to_string(pid_));
  ExpectFolderSoundAndFree();
}

class SignalWhileStuckTest : public StalledOutputTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P(SignalWhileStuckTest, EndsTheProgramAndFreesTheFolder) {
  StartStalledReport();
  ASSERT_TRUE(tmux_.WaitForText("Report in Progress")) << tmux_.last().text();
  ASSERT_TRUE(Running());
  ::kill(pid_, GetParam());
  ASSERT_TRUE(tmux_.WaitUntil([&] { return !Running(); }))
      << "still running after the signal: "
      << CommandOutput("ps -o pid,stat,wchan:30,cmd -p " +
                       std::to_string(pid_));
  EXPECT_TRUE(StandInEnded());
  ExpectFolderSoundAndFree();
}

INSTANTIATE_TEST_SUITE_P(HangUpAndTerminate, SignalWhileStuckTest,
                         ::testing::Values(SIGHUP, SIGTERM));

// The command-line report: a FIFO without a reader is refused at once, one
// whose reader takes nothing and a print command that never reads fail
// after a few seconds instead of hanging; every item is still there.
TEST(StalledOutputCliTest, BlockingDevicesFailInsteadOfHanging) {
  if (HinvBinary().empty()) GTEST_SKIP() << "HINV_BINARY not set";
  TempDir dir;
  const std::string data = dir.File("data");
  ASSERT_EQ(
      RunChild({HinvBinary(), "demo", std::to_string(kItems), data}, 60000)
          .status,
      0);
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* what;
    const char* device;
    bool reader;  // a reader that never reads holds the FIFO open
    const char* print_command;
    const char* error;
  };
  StandIn stand_in(dir);
  const Case cases[] = {
      {"FIFO without a reader", "FIFO", false, "true",
       "no program is reading it"},
      {"FIFO whose reader takes nothing", "FIFO", true, "true",
       "the device is not reading"},
      {"print command that never reads", "PRN", false,
       stand_in.command().c_str(), "the print command is not reading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    std::string device = std::string(c.device) == "FIFO" ? fifo : c.device;
    ChildResult r =
        RunChild({HinvBinary(), "report", "full", "--to", device, data}, 60000,
                 {std::string("HINV_PRINT_COMMAND=") + c.print_command});
    if (reader >= 0) ::close(reader);
    ASSERT_TRUE(r.exited) << "hung: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  // The print command ended with the tool.
  ASSERT_GT(stand_in.pid(), 0);
  EXPECT_TRUE(Ended(stand_in.pid()));
  ChildResult check = RunChild({HinvBinary(), "check", data}, 60000);
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find(std::to_string(kItems) + " records"),
            std::string::npos);
}

}  // namespace
}  // namespace hinv::testing
