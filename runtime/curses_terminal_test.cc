// Drives the ncurses back end in a tmux session: the keys of the keyboard
// table arrive as the runtime's key codes, and the screen is drawn with
// Unicode frames and the DOS colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/keys.h"
#include "tests/support/temp_dir.h"

namespace hinv::rt {
namespace {

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CursesTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tmux is not installed";
    socket_ = "hinv_probe_" + std::to_string(getpid());
    log_ = dir_.File("keys.log");
    Tmux("new-session -d -s p -x 80 -y 25 'LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
         std::string(CURSES_PROBE) + " " + log_ + "'");
    ASSERT_TRUE(WaitFor("ready")) << "the probe did not start";
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
  }
  std::string Tmux(const std::string& args) {
    return Shell("tmux -L " + socket_ + " " + args + " 2>/dev/null");
  }
  // Waits (a failure guard, not a timing check) until the log holds text.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (ReadAll(log_).find(text) != std::string::npos) return true;
      usleep(50 * 1000);
    }
    return false;
  }
  // Waits until the log has n lines, so keys never run together.
  bool WaitLines(size_t n) {
    for (int i = 0; i < 200; ++i) {
      std::string log = ReadAll(log_);
      if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= n)
        return true;
      usleep(20 * 1000);
    }
    return false;
  }
  // Sends one key (a tmux key name, or -l and literal text).
  void Send(const std::string& key) { Tmux("send-keys -t p " + key); }

  hinv::testing::TempDir dir_;
  std::string socket_;
  std::string log_;
};

TEST_F(CursesTerminalTest, KeysArriveAsRuntimeCodes) {
  struct Case {
    std::string send;
    int code;
  } cases[] = {
      {"F1", kF1},           {"M-h", kF1},           {"F10", kAcceptKey},
      {"C-w", kAcceptKey},   {"F12", kRejectKey},    {"C-x", kRejectKey},
      {"F3", kDateKey},      {"M-d", kDateKey},      {"F4", kTimeKey},
      {"M-t", kTimeKey},     {"F5", kDateTimeKey},   {"M-n", kDateTimeKey},
      {"F9", kStatisticsKey}, {"M-s", kStatisticsKey}, {"F2", kCalendarKey},
      {"M-c", kCalendarKey}, {"Enter", kEnter},      {"KPEnter", kEnter},
      {"BSpace", kBackspace}, {"C-h", kBackspace},   {"Tab", kTab},
      {"Escape", kEsc},      {"Home", kHome},        {"End", kEnd},
      {"Up", kUp},           {"Down", kDown},        {"Left", kLeft},
      {"Right", kRight},     {"PageUp", kPgUp},      {"PageDown", kPgDn},
      {"IC", kIns},          {"DC", kDel},           {"C-PageUp", kCtrlPgUp},
      {"C-PageDown", kCtrlPgDn}, {"-l \"$(printf '\\033[1;5H')\"", kCtrlHome},
      {"-l \"$(printf '\\033[5;5~')\"", kCtrlPgUp}, {"-l \"$(printf '\\033[6;5~')\"", kCtrlPgDn},
      {"-l a", 'a'},         {"-l '£'", 0x9C},       {"-l 'é'", 0x82},
  };
  std::string expected = "ready\n";
  size_t lines = 1;
  for (const Case& c : cases) {
    Send(c.send);
    expected += std::to_string(c.code) + "\n";
    EXPECT_TRUE(WaitLines(++lines)) << "no code for " << c.send;
  }
  Send("Escape Escape");  // in quick succession: both arrive
  expected += std::to_string(kEsc) + "\n" + std::to_string(kEsc) + "\n";
  lines += 2;
  EXPECT_TRUE(WaitLines(lines)) << "two Esc keys";
  Send("-l '€'");  // not in code page 437: refused
  Send("q");
  ASSERT_TRUE(WaitFor("end"));
  std::vector<std::string> want, got;
  std::istringstream a(expected + "end\n"), b(ReadAll(log_));
  for (std::string l; std::getline(a, l);) want.push_back(l);
  for (std::string l; std::getline(b, l);) got.push_back(l);
  ASSERT_EQ(got.size(), want.size()) << ReadAll(log_);
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << "key " << (i == 0 ? "" : cases[i - 1].send);
}

TEST_F(CursesTerminalTest, DrawsFramesGlyphsAndColours) {
  std::string text = Tmux("capture-pane -p -t p");
  EXPECT_NE(text.find("╔════"), std::string::npos) << text;
  EXPECT_NE(text.find("║ Value £150.00"), std::string::npos) << text;
  std::string esc = Tmux("capture-pane -e -p -t p");
  // Yellow on blue text, a bright white frame, dark grey shadow, blink.
  EXPECT_NE(esc.find("93"), std::string::npos) << esc;
  EXPECT_NE(esc.find("44"), std::string::npos) << esc;
  EXPECT_NE(esc.find("90"), std::string::npos) << esc;
  EXPECT_NE(esc.find("\x1b[5"), std::string::npos) << esc;
  Send("q");
  EXPECT_TRUE(WaitFor("end"));
}

// Terminals of eight colours and 64 colour pairs (xterm, linux, screen) still
// show the DOS colours.
TEST_F(CursesTerminalTest, EightColourTerminalsShowColours) {
  const std::string log = dir_.File("xterm.log");
  Tmux("new-session -d -s x -x 80 -y 25 'TERM=xterm LANG=C.UTF-8 "
       "LC_ALL=C.UTF-8 " + std::string(CURSES_PROBE) + " " + log + "'");
  for (int i = 0; i < 200 && ReadAll(log).find("ready") == std::string::npos;
       ++i)
    usleep(50 * 1000);
  ASSERT_NE(ReadAll(log).find("ready"), std::string::npos);
  std::string esc = Tmux("capture-pane -e -p -t x");
  // Yellow (bold brown) on blue.
  EXPECT_NE(esc.find("44"), std::string::npos) << esc;
  EXPECT_NE(esc.find("33"), std::string::npos) << esc;
  Tmux("send-keys -t x q");
  Send("q");
}

// A termination request during work waits for the work to end (files are
// never closed in the middle of an operation), then ends the program with
// the terminal restored.
TEST_F(CursesTerminalTest, TerminationDuringWorkWaitsForTheNextKeyRead) {
  Tmux("set-option -w -t p remain-on-exit on");
  Send("b");
  ASSERT_TRUE(WaitFor("busy"));
  const std::string pid = Tmux("display -p -t p '#{pane_pid}'");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_TRUE(WaitFor("done"));
  for (int i = 0; i < 200 && Tmux("list-panes -t p -F '#{pane_dead}'") != "1\n";
       ++i)
    usleep(50 * 1000);
  EXPECT_EQ(Tmux("list-panes -t p -F '#{pane_dead}'"), "1\n");
  EXPECT_EQ(ReadAll(log_).find("end"), std::string::npos);  // not via q
}

// In a locale that is not UTF-8, frames and arrows use the terminal's own
// line-drawing and arrow characters instead of question marks.
TEST_F(CursesTerminalTest, LocaleWithoutUtf8DrawsWithTheTerminalsCharacters) {
  const std::string log = dir_.File("c.log");
  Tmux("new-session -d -s c -x 80 -y 25 'TERM=xterm-256color LANG=C LC_ALL=C " +
       std::string(CURSES_PROBE) + " " + log + "'");
  for (int i = 0; i < 200 && ReadAll(log).find("ready") == std::string::npos;
       ++i)
    usleep(50 * 1000);
  ASSERT_NE(ReadAll(log).find("ready"), std::string::npos);
  const std::string esc = Tmux("capture-pane -e -p -t c");
  EXPECT_NE(esc.find('\x0e'), std::string::npos) << esc;  // line drawing on
  const std::string text = Tmux("capture-pane -p -t c");
  const size_t at = text.find("arrows ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at + 7, 2).find('?'), std::string::npos) << text;
  Tmux("send-keys -t c q");
  Send("q");
}

// A terminal that cannot place the cursor gives no back end, so the program
// can say so instead of drawing nothing.
TEST_F(CursesTerminalTest, TerminalWithoutCursorAddressingIsRefused) {
  const std::string log = dir_.File("dumb.log");
  const std::string rc = dir_.File("dumb.rc");
  Tmux("new-session -d -s d -x 80 -y 25 'TERM=dumb " +
       std::string(CURSES_PROBE) + " " + log + "; echo $? > " + rc + "'");
  for (int i = 0; i < 200 && ReadAll(rc).empty(); ++i) usleep(50 * 1000);
  EXPECT_EQ(ReadAll(rc), "2\n");
  EXPECT_EQ(ReadAll(log), "");
  Send("q");
}

}  // namespace
}  // namespace hinv::rt
