/*
 * Hands out keys from a queue of typed-ahead text and peeked keys, and turns to the terminal only
 * when that queue is empty. Peeking parks the key it read in the queue, so the next take returns
 * the same one. TakeKey runs the help handler on F1 and then goes on waiting.
 */
#include "runtime/screen/keyboard.h"

#include <deque>
#include <string>

#include "runtime/screen/keys.h"
#include "runtime/screen/terminal.h"

namespace hinv::rt {
namespace {

struct KeyboardState {
  std::deque<int> pending;  // typed-ahead keys and keys already peeked
  int last = 0;
  bool in_help = false;
};
HelpKeyHandler help_handler = nullptr;
KeyboardState& kb() {
  static KeyboardState s;
  return s;
}

int NextRawKey() {
  KeyboardState& s = kb();
  if (!s.pending.empty()) {
    int k = s.pending.front();
    s.pending.pop_front();
    return k;
  }
  Flush(true);
  return terminal().ReadKey(true);
}

}  // namespace

int PeekKey() {
  KeyboardState& s = kb();
  if (s.pending.empty()) {
    int k = terminal().ReadKey(false);
    if (k == kNoKey) return kNoKey;
    s.pending.push_back(k);
  }
  return s.pending.front();
}

int TakeKey() {
  KeyboardState& s = kb();
  for (;;) {
    int k = NextRawKey();
    if (k == kF1) {
      // Help is the runtime's own business; the caller never sees F1.
      if (!s.in_help && help_handler != nullptr) {
        // While the handler runs, an F1 that reaches TakeKey is dropped instead of starting help
        // inside help.
        s.in_help = true;
        help_handler();
        s.in_help = false;
      }
      continue;
    }
    s.last = k;
    return k;
  }
}

int TakeHelpKey() { return NextRawKey(); }

int TakeWaitingKey() {
  KeyboardState& s = kb();
  if (PeekKey() == kNoKey) return kNoKey;
  int k = s.pending.front();
  s.pending.pop_front();
  if (k != kF1) s.last = k;
  return k;
}

void TypeText(std::string_view cp437) {
  KeyboardState& s = kb();
  // Where char is signed, byte 0x9c goes in as -100; the loop below turns it into key code 156.
  s.pending.insert(s.pending.begin(), cp437.begin(), cp437.end());
  // The bytes were inserted as chars; make them unsigned key codes.
  for (size_t i = 0; i < cp437.size(); ++i)
    s.pending[i] = static_cast<unsigned char>(cp437[i]);
}

int LastKey() { return kb().last; }
void SetLastKey(int key) { kb().last = key; }

void Bell() { terminal().Bell(); }

void SetHelpKeyHandler(HelpKeyHandler handler) { help_handler = handler; }

// The help handler is kept outside KeyboardState, so it stays installed.
void ResetKeyboard() { kb() = KeyboardState{}; }

}  // namespace hinv::rt
