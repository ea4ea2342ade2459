// Drives the ncurses back end in a tmux session: the keys of the keyboard
// table arrive as the runtime's key codes, and the screen is drawn with
// Unicode frames and the DOS colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/screen/keys.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace hinv::rt {
namespace {

using hinv::testing::ReadFile;

class CursesTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hinv::testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    log_ = dir_.File("keys.log");
    ASSERT_TRUE(tmux_.NewWindow("p", "LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                                         std::string(CURSES_PROBE) + " " +
                                         log_));
    ASSERT_TRUE(WaitFor("ready")) << "the probe did not start";
  }
  // Waits (a failure guard, not a timing check) until the log holds text.
  bool WaitFor(const std::string& text) {
    return tmux_.WaitUntil(
        [&] { return ReadFile(log_).find(text) != std::string::npos; });
  }
  // Waits until the log has n lines, so keys never run together.
  bool WaitLines(size_t n) {
    return tmux_.WaitUntil([&] {
      const std::string log = ReadFile(log_);
      return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= n;
    });
  }
  // Starts the probe in a window of its own, writing to log, with env before
  // it, and waits until it is ready.
  void StartProbe(const std::string& window, const std::string& env,
                  const std::string& log) {
    tmux_.NewWindow(window, env + " " + std::string(CURSES_PROBE) + " " + log);
    tmux_.WaitUntil(
        [&] { return ReadFile(log).find("ready") != std::string::npos; });
  }

  hinv::testing::TempDir dir_;
  hinv::testing::TmuxSession tmux_;  // ended before dir_ is removed
  std::string log_;
};

TEST_F(CursesTerminalTest, KeysArriveAsRuntimeCodes) {
  struct Case {
    std::string send;
    int code;
  } cases[] = {
      {"F1", kF1},
      {"M-h", kF1},
      {"F10", kAcceptKey},
      {"C-w", kAcceptKey},
      {"F12", kRejectKey},
      {"C-x", kRejectKey},
      {"F3", kDateKey},
      {"M-d", kDateKey},
      {"F4", kTimeKey},
      {"M-t", kTimeKey},
      {"F5", kDateTimeKey},
      {"M-n", kDateTimeKey},
      {"F9", kStatisticsKey},
      {"M-s", kStatisticsKey},
      {"F2", kCalendarKey},
      {"M-c", kCalendarKey},
      {"F7", kEvidenceKey},
      {"M-e", kEvidenceKey},
      {"Enter", kEnter},
      {"KPEnter", kEnter},
      {"BSpace", kBackspace},
      {"C-h", kBackspace},
      {"Tab", kTab},
      {"Escape", kEsc},
      {"Home", kHome},
      {"End", kEnd},
      {"Up", kUp},
      {"Down", kDown},
      {"Left", kLeft},
      {"Right", kRight},
      {"PageUp", kPgUp},
      {"PageDown", kPgDn},
      {"IC", kIns},
      {"DC", kDel},
      {"C-PageUp", kCtrlPgUp},
      {"C-PageDown", kCtrlPgDn},
      {"-l \"$(printf '\\033[1;5H')\"", kCtrlHome},
      {"-l \"$(printf '\\033[5;5~')\"", kCtrlPgUp},
      {"-l \"$(printf '\\033[6;5~')\"", kCtrlPgDn},
      {"-l a", 'a'},
      {"-l '£'", 0x9C},
      {"-l 'é'", 0x82},
  };
  std::string expected = "ready\n";
  size_t lines = 1;
  for (const Case& c : cases) {
    tmux_.Keys(c.send);
    expected += std::to_string(c.code) + "\n";
    EXPECT_TRUE(WaitLines(++lines)) << "no code for " << c.send;
  }
  tmux_.Keys("Escape Escape");  // in quick succession: both arrive
  expected += std::to_string(kEsc) + "\n" + std::to_string(kEsc) + "\n";
  lines += 2;
  EXPECT_TRUE(WaitLines(lines)) << "two Esc keys";
  tmux_.Keys("-l '€'");  // not in code page 437: refused
  tmux_.Keys("q");
  ASSERT_TRUE(WaitFor("end"));
  std::vector<std::string> want, got;
  std::istringstream a(expected + "end\n"), b(ReadFile(log_));
  for (std::string l; std::getline(a, l);) want.push_back(l);
  for (std::string l; std::getline(b, l);) got.push_back(l);
  ASSERT_EQ(got.size(), want.size()) << ReadFile(log_);
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << "key " << (i == 0 ? "" : cases[i - 1].send);
}

TEST_F(CursesTerminalTest, DrawsFramesGlyphsAndColours) {
  std::string text = tmux_.Capture();
  EXPECT_NE(text.find("╔════"), std::string::npos) << text;
  EXPECT_NE(text.find("║ Value £150.00"), std::string::npos) << text;
  std::string esc = tmux_.CaptureColours();
  // Yellow on blue text, a bright white frame, dark grey shadow, blink.
  EXPECT_NE(esc.find("93"), std::string::npos) << esc;
  EXPECT_NE(esc.find("44"), std::string::npos) << esc;
  EXPECT_NE(esc.find("90"), std::string::npos) << esc;
  EXPECT_NE(esc.find("\x1b[5"), std::string::npos) << esc;
  tmux_.Keys("q");
  EXPECT_TRUE(WaitFor("end"));
}

// Terminals of eight colours and 64 colour pairs (xterm, linux, screen) still
// show the DOS colours.
TEST_F(CursesTerminalTest, EightColourTerminalsShowColours) {
  const std::string log = dir_.File("xterm.log");
  StartProbe("x", "TERM=xterm LANG=C.UTF-8 LC_ALL=C.UTF-8", log);
  ASSERT_NE(ReadFile(log).find("ready"), std::string::npos);
  std::string esc = tmux_.CaptureColours("x");
  // Yellow (bold brown) on blue.
  EXPECT_NE(esc.find("44"), std::string::npos) << esc;
  EXPECT_NE(esc.find("33"), std::string::npos) << esc;
  tmux_.Keys("q", "x");
  tmux_.Keys("q");
}

// A termination request during work waits for the work to end (files are
// never closed in the middle of an operation), then ends the program with
// the terminal restored.
TEST_F(CursesTerminalTest, TerminationDuringWorkWaitsForTheNextKeyRead) {
  tmux_.Keys("b");
  ASSERT_TRUE(WaitFor("busy"));
  const std::string pid =
      tmux_.Output("display -p -t " + tmux_.Target("p") + " '#{pane_pid}'");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_TRUE(WaitFor("done"));
  tmux_.WaitForEnd("p");
  EXPECT_TRUE(tmux_.Ended("p"));
  EXPECT_EQ(ReadFile(log_).find("end"), std::string::npos);  // not via q
}

// Work that never gets to a key read does not keep a termination request
// waiting for more than a second: the program ends where it stands, the
// files left to the engine's recovery.
TEST_F(CursesTerminalTest, TerminationDuringWorkThatNeverEndsEndsTheProgram) {
  for (const char* sig : {"HUP", "TERM"}) {
    SCOPED_TRACE(sig);
    const std::string window = std::string("s") + sig;
    const std::string log = dir_.File(window + ".log");
    StartProbe(window, "TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8", log);
    tmux_.Keys("s", window);
    ASSERT_TRUE(tmux_.WaitUntil(
        [&] { return ReadFile(log).find("stuck") != std::string::npos; }));
    const std::string pid = tmux_.Output(
        "display -p -t " + tmux_.Target(window) + " '#{pane_pid}'");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(std::system(("kill -" + std::string(sig) + " " + pid).c_str()),
              0);
    EXPECT_TRUE(tmux_.WaitForEnd(window));
    EXPECT_TRUE(tmux_.Ended(window));
    EXPECT_EQ(ReadFile(log).find("end"), std::string::npos);
  }
}

// In a locale that is not UTF-8, frames and arrows use the terminal's own
// line-drawing and arrow characters instead of question marks.
TEST_F(CursesTerminalTest, LocaleWithoutUtf8DrawsWithTheTerminalsCharacters) {
  const std::string log = dir_.File("c.log");
  StartProbe("c", "TERM=xterm-256color LANG=C LC_ALL=C", log);
  ASSERT_NE(ReadFile(log).find("ready"), std::string::npos);
  const std::string esc = tmux_.CaptureColours("c");
  EXPECT_NE(esc.find('\x0e'), std::string::npos) << esc;  // line drawing on
  const std::string text = tmux_.Capture("c");
  const size_t at = text.find("arrows ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at + 7, 2).find('?'), std::string::npos) << text;
  tmux_.Keys("q", "c");
  tmux_.Keys("q");
}

// A terminal that cannot place the cursor gives no back end, so the program
// can say so instead of drawing nothing.
TEST_F(CursesTerminalTest, TerminalWithoutCursorAddressingIsRefused) {
  const std::string log = dir_.File("dumb.log");
  const std::string rc = dir_.File("dumb.rc");
  tmux_.NewWindow("d", "TERM=dumb " + std::string(CURSES_PROBE) + " " + log +
                           "; echo $? > " + rc);
  tmux_.WaitUntil([&] { return !ReadFile(rc).empty(); });
  EXPECT_EQ(ReadFile(rc), "2\n");
  EXPECT_EQ(ReadFile(log), "");
  tmux_.Keys("q");
}

// What a terminal shows: each cell's character and DOS attribute, read
// from tmux's capture with escape sequences (its colour state runs on from
// line to line).
struct ShownScreen {
  std::vector<std::vector<std::string>> chars;
  std::vector<std::vector<int>> attrs;
};

// DOS colour numbers of the ANSI ones (ANSI red 1, DOS red 4).
constexpr int kDosOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The colour state of the capture as one SGR sequence leaves it.
struct Pen {
  int fg = 7, bg = 0;
  bool bold = false, blink = false;
  int attr() const {
    return (bold ? fg | 8 : fg) | bg << 4 | (blink ? 0x80 : 0);
  }
  void Apply(const std::string& params) {
    std::vector<int> p;
    std::istringstream in(params);
    for (std::string n; std::getline(in, n, ';');)
      p.push_back(n.empty() ? 0 : std::atoi(n.c_str()));
    if (p.empty()) p.push_back(0);
    for (size_t i = 0; i < p.size(); ++i) {
      const int v = p[i];
      if (v == 0) {
        *this = Pen{};
      } else if (v == 1 || v == 22) {
        bold = v == 1;
      } else if (v == 5 || v == 25) {
        blink = v == 5;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        fg = (v >= 90 ? 8 : 0) + kDosOfAnsi[v % 10];
      } else if (v >= 40 && v <= 47) {
        bg = kDosOfAnsi[v - 40];
      } else if (v == 39) {
        fg = Pen{}.fg;
      } else if (v == 49) {
        bg = Pen{}.bg;
      } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        const int n = p[i + 2];
        (v == 38 ? fg : bg) = (n & 8) + kDosOfAnsi[n & 7];
        i += 2;
      }
    }
  }
};

ShownScreen ParseCapture(const std::string& capture) {
  ShownScreen shown;
  Pen pen;
  shown.chars.emplace_back();
  shown.attrs.emplace_back();
  for (size_t i = 0; i < capture.size();) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      shown.chars.emplace_back();
      shown.attrs.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      const size_t end = capture.find_first_of("ABCDEFGHJKmsu", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') pen.Apply(capture.substr(i + 2, end - i - 2));
      i = end + 1;
    } else if (c == 0x1B) {
      i += 2;  // a character set switch and the like
    } else {
      const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      shown.chars.back().push_back(capture.substr(i, n));
      shown.attrs.back().push_back(pen.attr());
      i += n;
    }
  }
  return shown;
}

// The first cell where the terminal differs from the screen the probe
// dumped (its text rows, then its attributes in hex), or "" when none does.
std::string FirstDifference(const std::string& dump,
                            const std::string& capture) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  if (lines.size() != 50) return "no screen dump";
  const ShownScreen shown = ParseCapture(capture);
  for (int r = 0; r < 25; ++r) {
    const std::vector<std::string> want = testing::Utf8Cells(lines[r]);
    for (int c = 0; c < 80; ++c) {
      const int attr = std::stoi(lines[25 + r].substr(2 * c, 2), nullptr, 16);
      const bool have =
          r < int(shown.chars.size()) && c < int(shown.chars[r].size());
      const std::string got_char = have ? shown.chars[r][c] : " ";
      const int got_attr = have ? shown.attrs[r][c] : -1;
      if (got_char != want[c] || got_attr != attr) {
        char where[96];
        std::snprintf(where, sizeof where,
                      "row %d col %d: want '%s' %02X, shown '%s' %02X", r + 1,
                      c + 1, want[c].c_str(), attr, got_char.c_str(),
                      got_attr & 0xFF);
        return where;
      }
    }
  }
  return "";
}

// Every screen update reaches the terminal as one write() call, and the
// terminal then shows exactly the screen, in every cell's character and
// colours, with the cursor where the screen has it: after a series of
// updates that change every cell, after a resize that redraws it all, and
// after a terminal too small for a while.
TEST(CursesTerminalOutputTest, EachUpdateIsOneWriteAndTheScreenComesOutRight) {
  if (!hinv::testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const char* term : {"xterm-256color", "xterm"}) {
    SCOPED_TRACE(term);
    hinv::testing::TempDir dir;
    hinv::testing::TmuxSession tmux;
    const std::string log = dir.File("probe.log");
    ASSERT_TRUE(tmux.NewWindow("p", std::string("TERM=") + term +
                                        " LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                                        CURSES_PROBE + " " + log));
    ASSERT_TRUE(tmux.WaitUntil(
        [&] { return ReadFile(log).find("ready") != std::string::npos; }));
    int updates = 0;
    // Draws the next pattern, then checks its writes, cells and cursor.
    auto update_and_check = [&] {
      tmux.Keys("u");
      ++updates;
      ASSERT_TRUE(tmux.WaitUntil([&] {
        return hinv::testing::Count(ReadFile(log), "writes ") ==
               size_t(updates);
      }));
      const std::string text = ReadFile(log);
      const size_t at = text.rfind("writes ");
      EXPECT_EQ(text.substr(at, text.find('\n', at) - at), "writes 1");
    };
    auto screen_matches = [&] {
      std::string diff;
      tmux.WaitUntil([&] {
        diff =
            FirstDifference(ReadFile(log + ".screen"), tmux.CaptureColours());
        return diff.empty();
      });
      EXPECT_EQ(diff, "");
      // The pattern of update n puts the cursor at (1 + n % 25, 1 + 7n % 80).
      EXPECT_EQ(tmux.Output("display -p -t " + tmux.Target() +
                            " '#{cursor_y} #{cursor_x}'"),
                std::to_string(updates % 25) + " " +
                    std::to_string(updates * 7 % 80) + "\n");
    };
    for (int i = 0; i < 4; ++i) update_and_check();
    screen_matches();
    for (const char* size : {"-x 100 -y 30", "-x 60 -y 10", "-x 80 -y 25"}) {
      ASSERT_EQ(tmux.Run("resize-window -t " + tmux.Target() + " " + size), 0);
      if (std::string(size) == "-x 60 -y 10") {
        EXPECT_TRUE(tmux.WaitForText("HINV needs a terminal"))
            << tmux.last().text();
      }
    }
    screen_matches();
    update_and_check();
    screen_matches();
    tmux.Keys("q");
    EXPECT_TRUE(tmux.WaitUntil(
        [&] { return ReadFile(log).find("end") != std::string::npos; }));
  }
}

}  // namespace
}  // namespace hinv::rt
