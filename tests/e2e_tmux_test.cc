// Runs the real hinv binary in tmux at 80 x 25 in an empty folder: the title
// and the six file-opening windows of a first run, the menu, the statistics
// window on its key, and the end of the program on Esc.
//
// Everything the program writes to the terminal is kept (pipe-pane), so a
// moment that passes too quickly to capture can be looked at afterwards: the
// output up to that moment is replayed into a second pane of the same size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/files.h"
#include "runtime/data_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

class Tmux {
 public:
  explicit Tmux(const std::string& dir)
      : socket_("hinv-e2e-" + std::to_string(getpid())), dir_(dir) {
    std::ofstream(dir_ + "/tmux.conf")
        << "set -g status off\nset -g default-size 80x25\n"
           "set -g remain-on-exit on\n";
  }
  ~Tmux() { Run("kill-server"); }

  std::string Command(const std::string& args) const {
    return "tmux -L " + socket_ + " -f " + dir_ + "/tmux.conf " + args;
  }
  int Run(const std::string& args) const {
    return std::system((Command(args) + " >/dev/null 2>&1").c_str());
  }
  // A window of 80 x 25 running command in dir.
  bool NewWindow(const std::string& name, const std::string& command) {
    const std::string args =
        "-c " + dir_ + " -n " + name + " '" + command + "'";
    if (!started_) {
      started_ = true;
      return Run("new-session -d -s e2e -x 80 -y 25 " + args) == 0;
    }
    // Windows of a session share its size; new-window takes no -x or -y.
    return Run("new-window -d -t e2e " + args) == 0;
  }
  std::string Capture(const std::string& window) const {
    return Output(Command("capture-pane -p -t e2e:" + window));
  }
  void Keys(const std::string& window, const std::string& keys) const {
    Run("send-keys -t e2e:" + window + " " + keys);
  }
  // Waits until the window's text satisfies done; false after 15 seconds.
  bool WaitFor(const std::string& window,
               const std::function<bool(const std::string&)>& done,
               std::string* last = nullptr) const {
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string text;
    do {
      text = Capture(window);
      if (done(text)) {
        if (last) *last = text;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < give_up);
    if (last) *last = text;
    return false;
  }
  bool WaitForText(const std::string& window, const std::string& what,
                   std::string* last = nullptr) const {
    return WaitFor(
        window,
        [&](const std::string& t) { return t.find(what) != std::string::npos; },
        last);
  }

 private:
  std::string socket_;
  std::string dir_;
  bool started_ = false;
};

constexpr char kShell[] =
    "env PS1=e2e$\\  TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh";

TEST(EndToEnd, FirstRunMenuStatisticsAndEnd) {
  const char* binary = std::getenv("HINV_BINARY");
  if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";

  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  Tmux tmux(dir.path());
  ASSERT_TRUE(tmux.NewWindow("run", kShell));
  ASSERT_TRUE(tmux.WaitForText("run", "e2e$"));

  const std::string log = dir.path() + "/pane.log";
  tmux.Run("pipe-pane -o -t e2e:run 'cat >> " + log + "'");
  tmux.Keys("run", "-l 'cd " + data + " && " + std::string(binary) + "'");
  tmux.Keys("run", "Enter");

  std::string screen;
  ASSERT_TRUE(tmux.WaitForText("run", "Inventory Category", &screen)) << screen;
  EXPECT_NE(screen.find("Configuration Control"), std::string::npos);
  EXPECT_NE(screen.find("Insurance type"), std::string::npos);
  EXPECT_NE(screen.find("ESC Quit"), std::string::npos);
  for (const char* name :
       {"ITEM", "INSURERS", "OWNERS", "POLICIES", "LOCATION", "COVER"}) {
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
  ASSERT_EQ(moments.size(), 6u);
  const char* labels[] = {"ITEM",     "INSURERS", "OWNERS",
                          "POLICIES", "LOCATION", "COVER"};
  for (size_t i = 0; i < moments.size(); ++i) {
    const std::string part = dir.path() + "/part" + std::to_string(i);
    std::ofstream(part, std::ios::binary) << output.substr(0, moments[i]);
    const std::string window = "replay" + std::to_string(i);
    ASSERT_TRUE(
        tmux.NewWindow(window, "env LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c \"cat " +
                                   part + "; echo; echo REPLAYED; sleep 60\""));
    std::string shown;
    ASSERT_TRUE(tmux.WaitForText(window, "REPLAYED", &shown));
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
    tmux.Keys("run", key);
    ASSERT_TRUE(tmux.WaitForText("run", "Files in use/RECORDS:", &screen))
        << key << "\n"
        << screen;
    EXPECT_NE(screen.find("Reorganise ALL files"), std::string::npos);
    EXPECT_NE(screen.find("ITEM.DAT"), std::string::npos);
    tmux.Keys("run", "Escape");
    ASSERT_TRUE(tmux.WaitFor(
        "run",
        [](const std::string& t) {
          return t.find("Files in use") == std::string::npos &&
                 t.find("Inventory Category") != std::string::npos;
        },
        &screen))
        << screen;
  }

  // F1 shows the menu's help; Esc leaves it.
  tmux.Keys("run", "F1");
  ASSERT_TRUE(tmux.WaitForText("run", "The main menu of HINV.", &screen))
      << screen;
  tmux.Keys("run", "Escape");
  ASSERT_TRUE(tmux.WaitFor(
      "run",
      [](const std::string& t) {
        return t.find("The main menu of HINV.") == std::string::npos &&
               t.find("Inventory Category") != std::string::npos;
      },
      &screen))
      << screen;

  // Esc on the menu ends the program; the shell prompt is back.
  tmux.Keys("run", "Escape");
  ASSERT_TRUE(tmux.WaitFor(
      "run",
      [](const std::string& t) {
        return t.find("Inventory Category") == std::string::npos &&
               Count(t, "e2e$") >= 2;
      },
      &screen))
      << screen;
  tmux.Keys("run", "-l 'echo rc=$?'");
  tmux.Keys("run", "Enter");
  EXPECT_TRUE(tmux.WaitForText("run", "rc=0", &screen)) << screen;

  // The files were closed cleanly: they open with sound keys.
  hinv::rt::DataFile::SetDirectory(data);
  for (hinv::rt::DataFile* f : hinv::data::AllFiles()) {
    EXPECT_EQ(f->Open().code(), 0) << f->def().label;
  }
  hinv::rt::CloseAllFiles();
  hinv::rt::DataFile::SetDirectory(".");
}

TEST(EndToEnd, CommandLine) {
  const char* binary = std::getenv("HINV_BINARY");
  if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "no binary";
  const std::string out = Output(std::string(binary) + " --help");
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
