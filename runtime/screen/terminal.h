// The terminal seam: where the screen is drawn and keys come from. The
// ncurses back end serves the real program; the headless one serves tests
// with a scripted key source.
#ifndef HINV_RUNTIME_SCREEN_TERMINAL_H_
#define HINV_RUNTIME_SCREEN_TERMINAL_H_

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/screen/screen.h"

namespace hinv::rt {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Draws the screen now.
  virtual void Present(const Screen& screen) = 0;
  // The next key code; waits for one when wait is true, else 0 when none.
  virtual int ReadKey(bool wait) = 0;
  virtual void Bell() = 0;
};

// The terminal in use (a headless one until SetTerminal is called).
Terminal& terminal();
void SetTerminal(std::unique_ptr<Terminal> t);

// Brings the terminal up to date with the screen, at most about 30 times a
// second unless forced; the keyboard forces it before every wait.
void Flush(bool force = false);

// Headless back end: keys from a script; presenting does nothing but count.
class HeadlessTerminal : public Terminal {
 public:
  void Present(const Screen& screen) override { ++presents_; }
  int ReadKey(bool wait) override;
  void Bell() override { ++bells_; }

  void Push(int key) { keys_.push_back(key); }
  void Push(const std::vector<int>& keys);
  // Pushes UTF-8 text as typed characters.
  void Type(const std::string& utf8);
  bool script_empty() const { return keys_.empty(); }
  int bells() const { return bells_; }
  int presents() const { return presents_; }

  // Called when a wait finds the script empty; the default prints the screen
  // and aborts, so a test whose script runs out fails instead of hanging.
  void OnExhausted(std::function<void()> f) { exhausted_ = std::move(f); }

 private:
  std::deque<int> keys_;
  int bells_ = 0;
  int presents_ = 0;
  std::function<void()> exhausted_;
};

// Installs a fresh headless terminal and returns it (for tests).
HeadlessTerminal& UseHeadless();

// Starts the ncurses back end (real program only).
std::unique_ptr<Terminal> MakeCursesTerminal();

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_TERMINAL_H_
