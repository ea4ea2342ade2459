/*
 * Drives a private tmux server through shell commands and reads its panes back as text. Run and
 * Output both go through Command, which adds the session's socket and configuration file; sending,
 * capturing and logging build on these two. NewWindow has to succeed before a window can be typed
 * into or captured, because the first one starts the server. WaitFor polls captures, parses them
 * into PaneText and leaves the newest in last_.
 */
#include "tests/support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace hinv::testing {
namespace {

constexpr char kSession[] = "hinv";

// A socket name no other session of this process, or of another process,
// uses.
std::string NewSocketName() {
  static std::atomic<int> counter{0};
  return "tmux-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

// The lead byte alone gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
// otherwise four. The three bytes of "aé" thus give two cells. A character cut off by the end of
// the line becomes a shorter last cell, as substr stops there.
std::vector<std::string> Utf8Cells(const std::string& line) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cells.push_back(line.substr(i, n));
    i += n;
  }
  return cells;
}

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes the quotes, adds an escaped
      // quote and opens them again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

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

PaneText::PaneText(const std::string& text) : text_(text) {
  // A row is text ended by a newline; anything after the last newline stays in text_ but gets no
  // row.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
       at = end + 1) {
    rows_.push_back(Utf8Cells(text.substr(at, end - at)));
  }
}

std::string PaneText::At(int row, int col, int width) const {
  std::string out;
  for (int c = col; c < col + width; ++c) {
    // Rows are checked before columns, so rows_[row - 1] is not touched for a row off the screen.
    // With "ab" in row 1, At(1, 2, 3) gives "b" and two blanks.
    const bool there = row >= 1 && row <= static_cast<int>(rows_.size()) &&
                       c >= 1 && c <= static_cast<int>(rows_[row - 1].size());
    out += there ? rows_[row - 1][c - 1] : " ";
  }
  return out;
}

::testing::AssertionResult PaneText::TextAt(int row, int col,
                                            const std::string& text) const {
  // The width is counted in cells, not bytes, so text with multi-byte characters compares against
  // as many columns as it fills.
  const std::string found =
      At(row, col, static_cast<int>(Utf8Cells(text).size()));
  if (found == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "at " << row << "," << col << " expected \"" << text
         << "\" but found \"" << found << "\"\n"
         << text_;
}

// socket_ is built from config_dir_, so config_dir_ must stay declared before it in the class. The
// temporary stream closes at the end of the statement, so the settings are on disk before a server
// starts.
TmuxSession::TmuxSession() : socket_(config_dir_.File(NewSocketName())) {
  std::ofstream(config_dir_.File("tmux.conf"))
      << "set -g status off\nset -g default-size 80x25\n"
         "set -g remain-on-exit on\n";
}

// The body runs before the members are destroyed, so the server is gone before its folder and
// socket are removed.
TmuxSession::~TmuxSession() { Run("kill-server"); }

bool TmuxSession::NewWindow(const std::string& name, const std::string& command,
                            const std::string& cwd) {
  std::string args = "-n " + ShellQuote(name);
  if (!cwd.empty()) args += " -c " + ShellQuote(cwd);
  args += " " + ShellQuote(command);
  if (first_window_.empty()) {
    if (Run(std::string("new-session -d -s ") + kSession + " -x 80 -y 25 " +
            args) != 0) {
      return false;
    }
    // Set only after tmux succeeded: if the start fails, the next NewWindow tries to start the
    // session again instead of adding a window to none.
    first_window_ = name;
    return true;
  }
  // Windows of a session share its size; new-window takes no -x or -y.
  return Run(std::string("new-window -d -t ") + kSession + " " + args) == 0;
}

std::string TmuxSession::Target(const std::string& window) const {
  return ShellQuote(std::string(kSession) + ":" +
                    (window.empty() ? first_window_ : window));
}

std::string TmuxSession::Command(const std::string& args) const {
  return "tmux -S " + socket_ + " -f " + config_dir_.File("tmux.conf") + " " +
         args;
}

int TmuxSession::Run(const std::string& args) const {
  return std::system((Command(args) + " >/dev/null 2>&1").c_str());
}

std::string TmuxSession::Output(const std::string& args) const {
  return CommandOutput(Command(args) + " 2>/dev/null");
}

void TmuxSession::Keys(const std::string& keys,
                       const std::string& window) const {
  // keys goes in unquoted so that the shell splits it: "Down Down" becomes two key arguments.
  Run("send-keys -t " + Target(window) + " " + keys);
}

void TmuxSession::Type(const std::string& text,
                       const std::string& window) const {
  // With -l tmux takes no key names, so "Enter" is typed as five letters.
  Run("send-keys -t " + Target(window) + " -l " + ShellQuote(text));
}

std::string TmuxSession::Capture(const std::string& window) const {
  return Output("capture-pane -p -t " + Target(window));
}

std::string TmuxSession::CaptureColours(const std::string& window) const {
  return Output("capture-pane -p -e -t " + Target(window));
}

bool TmuxSession::LogTo(const std::string& path,
                        const std::string& window) const {
  // The path is quoted twice, as two shells read it: the one that runs tmux, and the one tmux
  // starts for cat.
  return Run("pipe-pane -o -t " + Target(window) + " " +
             ShellQuote("cat >> " + ShellQuote(path))) == 0;
}

bool TmuxSession::Ended(const std::string& window) const {
  // If tmux fails the output is empty, which counts as not ended.
  return Output("display -p -t " + Target(window) + " '#{pane_dead}'") == "1\n";
}

bool TmuxSession::WaitUntil(const std::function<bool()>& done) const {
  const auto give_up = std::chrono::steady_clock::now() + kTimeout;
  // done is tried at least once. The clock is read only between tries, so a slow done can overrun
  // the limit.
  do {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < give_up);
  return false;
}

bool TmuxSession::WaitFor(const std::function<bool(const PaneText&)>& done,
                          std::string* last, const std::string& window) {
  bool ok = WaitUntil([&] {
    last_ = PaneText(Capture(window));
    return done(last_);
  });
  // The program may still be drawing the rest of the screen: wait until two
  // captures in a row agree (it is then waiting for a key), so that what the
  // caller looks at next is the whole screen.
  for (int i = 0; ok && i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PaneText again(Capture(window));
    if (again.text() == last_.text()) break;
    last_ = again;
    // A changed screen has to satisfy done again, or the wait returns false. After 50 changes, a
    // second or more, the newest capture is accepted as it is.
    ok = done(last_);
  }
  // Copied on failure too, so a test can print the screen that did not match.
  if (last != nullptr) *last = last_.text();
  return ok;
}

bool TmuxSession::WaitForText(const std::string& what, std::string* last,
                              const std::string& window) {
  return WaitFor([&](const PaneText& s) { return s.Has(what); }, last, window);
}

bool TmuxSession::WaitForEnd(const std::string& window) const {
  return WaitUntil([&] { return Ended(window); });
}

}  // namespace hinv::testing
