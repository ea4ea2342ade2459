/*
 * Holds the one terminal in use and decides when the screen is worth drawing on it. Flush()
 * compares the screen's generation and the clock with the last present, and SetTerminal() resets
 * that record along with the terminal. The headless back end answers reads from a queue that tests
 * fill.
 */
#include "runtime/screen/terminal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "runtime/base/values.h"

namespace hinv::rt {
namespace {

std::unique_ptr<Terminal>& current_terminal() {
  static auto* t = new std::unique_ptr<Terminal>;
  return *t;
}

void PrintScreen(const Screen& s) {
  std::fprintf(stderr, "The key script ran out while waiting for a key. "
                       "Screen:\n");
  for (int r = 1; r <= kScreenRows; ++r)
    std::fprintf(stderr, "%2d|%s|\n", r, s.RowText(r).c_str());
}

struct FlushState {
  std::chrono::steady_clock::time_point last{};
  // All ones stands for nothing drawn yet, so a new terminal is not taken to show the current
  // screen.
  uint64_t generation = ~uint64_t{0};
};
FlushState& flush_state() {
  static FlushState s;
  return s;
}

}  // namespace

Terminal& terminal() {
  auto& t = current_terminal();
  if (!t) t = std::make_unique<HeadlessTerminal>();
  return *t;
}

void SetTerminal(std::unique_ptr<Terminal> t) {
  current_terminal() = std::move(t);
  flush_state() = FlushState{};
}

void Flush(bool force) {
  using Clock = std::chrono::steady_clock;
  FlushState& fs = flush_state();
  const Screen& s = screen();
  if (!force) {
    if (s.generation() == fs.generation) return;
    // A change held back here is not recorded as drawn, so a later Flush() still sees it. No timer
    // draws it: the caller must flush again or force.
    if (Clock::now() - fs.last < std::chrono::milliseconds(33)) return;
  }
  terminal().Present(s);
  fs.last = Clock::now();
  fs.generation = s.generation();
}

int HeadlessTerminal::ReadKey(bool wait) {
  if (keys_.empty() && wait) {
    if (exhausted_) exhausted_();
    if (keys_.empty()) {
      PrintScreen(screen());
      std::abort();
    }
  }
  if (keys_.empty()) return 0;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

void HeadlessTerminal::Push(const std::vector<int>& keys) {
  for (int k : keys) keys_.push_back(k);
}

void HeadlessTerminal::Type(const std::string& utf8) {
  std::string cp;
  Utf8ToCp437(utf8, &cp);
  // Unsigned, so that 0x9C arrives as 156 and not as a negative code where char is signed.
  for (unsigned char c : cp) keys_.push_back(c);
}

HeadlessTerminal& UseHeadless() {
  auto t = std::make_unique<HeadlessTerminal>();
  HeadlessTerminal& ref = *t;
  SetTerminal(std::move(t));
  return ref;
}

}  // namespace hinv::rt
