// TmuxSession: a tmux server of a test's own, for running real programs in
// an 80 x 25 terminal and reading back what they show.
//
// Every session has its own server socket (-S), named after the process id
// and a counter and kept in a fresh folder of its own, so tests of one
// binary and binaries run side by side under `ctest -j` never meet. The
// destructor kills the server and removes the folder, socket included, so a
// failed ASSERT (which returns from the test) leaves nothing behind.
//
// The server uses a configuration of its own (no status line, 80 x 25,
// remain-on-exit on): a pane whose program ended stays, dead, so its last
// screen can still be captured and Ended() can tell.
//
// Windows are named. The first NewWindow() starts the session at 80 x 25;
// later ones are windows of the same session and share its size
// (new-window takes no -x or -y). Methods that take a window default to the
// first one, so a test with a single window never names it.
//
// Waits poll the screen (or any condition) every 20 ms and give up after
// 15 seconds: a guard against a hang, not a timing check.
//
//   TmuxSession tmux;
//   ASSERT_TRUE(tmux.NewWindow("run", "env TERM=xterm-256color prog", dir));
//   ASSERT_TRUE(tmux.WaitForText("Ready")) << tmux.last().text();
//   tmux.Type("Kitchen");
//   tmux.Keys("Enter");
//   ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
//     return !s.Has("Ready") && s.Has("Kitchen");
//   })) << tmux.last().text();
//   EXPECT_TRUE(tmux.last().TextAt(6, 3, "Kitchen"));
#ifndef HINV_TESTS_SUPPORT_TMUX_SESSION_H_
#define HINV_TESTS_SUPPORT_TMUX_SESSION_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace hinv::testing {

// The UTF-8 characters of one line, one per screen cell.
std::vector<std::string> Utf8Cells(const std::string& line);

// Whether the tmux program is there to run.
bool HaveTmux();

// The standard output of a shell command (stderr is left alone).
std::string CommandOutput(const std::string& command);

// The text in single quotes for sh, quotes within escaped.
std::string ShellQuote(const std::string& text);

// The whole file, bytes as they stand; empty if it cannot be read.
std::string ReadFile(const std::string& path);

// How many times what occurs in text, overlapping ones included.
size_t Count(const std::string& text, const std::string& what);

// A captured pane: its text, and its UTF-8 characters by row and column
// (one character per screen cell, counted from 1).
class PaneText {
 public:
  explicit PaneText(const std::string& text = "");

  const std::string& text() const { return text_; }
  bool Has(const std::string& what) const {
    return text_.find(what) != std::string::npos;
  }
  // The text of width cells from (row, col); capture-pane drops trailing
  // blanks, which count as blanks here, as do cells off the screen.
  std::string At(int row, int col, int width) const;
  // Whether text stands at (row, col); the failure shows the whole screen.
  ::testing::AssertionResult TextAt(int row, int col,
                                    const std::string& text) const;

 private:
  std::string text_;
  std::vector<std::vector<std::string>> rows_;
};

class TmuxSession {
 public:
  TmuxSession();
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Opens a window named name running command (through sh), in folder cwd
  // if one is given. The first window starts the session at 80 x 25. False
  // if tmux refused.
  bool NewWindow(const std::string& name, const std::string& command,
                 const std::string& cwd = "");

  // The -t target of a window ("" is the first one).
  std::string Target(const std::string& window = "") const;
  // The full tmux command line for args on this server.
  std::string Command(const std::string& args) const;
  // Runs a tmux command on this server, its output discarded; the exit code
  // as std::system gives it.
  int Run(const std::string& args) const;
  // Runs a tmux command on this server and returns its standard output.
  std::string Output(const std::string& args) const;

  // Sends keys as tmux names them ("Enter", "C-w", "F9", "Down Down"), or
  // any other send-keys arguments as they stand.
  void Keys(const std::string& keys, const std::string& window = "") const;
  // Sends text as typed, character by character.
  void Type(const std::string& text, const std::string& window = "") const;

  // The screen as text.
  std::string Capture(const std::string& window = "") const;
  // The screen with its colours and attributes as escape sequences (-e).
  std::string CaptureColours(const std::string& window = "") const;

  // Appends everything the program writes to the window's terminal from now
  // on to the file at path (pipe-pane), to look at moments too short to
  // capture.
  bool LogTo(const std::string& path, const std::string& window = "") const;

  // Whether the window's program has ended: its pane is dead.
  bool Ended(const std::string& window = "") const;

  // Waits until done holds; false after the timeout.
  bool WaitUntil(const std::function<bool()>& done) const;
  // Waits until the window's screen satisfies done. The screen seen last is
  // kept in last(), and copied to *last if given.
  bool WaitFor(const std::function<bool(const PaneText&)>& done,
               std::string* last = nullptr, const std::string& window = "");
  // Waits until the window's screen shows what.
  bool WaitForText(const std::string& what, std::string* last = nullptr,
                   const std::string& window = "");
  // Waits until the window's program has ended.
  bool WaitForEnd(const std::string& window = "") const;

  // The screen seen by the last WaitFor() or WaitForText().
  const PaneText& last() const { return last_; }
  // The path of the server's socket (tmux -S).
  const std::string& socket() const { return socket_; }

  static constexpr std::chrono::seconds kTimeout{15};

 private:
  TempDir config_dir_;  // the server's configuration file and socket
  std::string socket_;
  std::string first_window_;
  PaneText last_;
};

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_TMUX_SESSION_H_
