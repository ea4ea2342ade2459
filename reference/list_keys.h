// The keys on the list of a browse, one switch for both browse families:
// each browse names what it does for each key, and a key it names nothing
// for does nothing. Up and Down reach the browse only on the bar's top and
// bottom rows (the list field moves the bar within the page itself).
#ifndef HINV_REFERENCE_LIST_KEYS_H_
#define HINV_REFERENCE_LIST_KEYS_H_

#include <functional>
#include <string>

#include "runtime/storage/data_file.h"

namespace hinv::ref {

struct ListActions {
  std::function<void()> add;            // Ins
  std::function<void(int key)> change;  // Enter and the accept key
  std::function<void()> remove;         // Del
  std::function<void()> evidence;       // F7, Alt-E
  std::function<void()> down;           // Down on the bottom row
  std::function<void()> up;             // Up on the top row
  std::function<void()> home;           // Home
  std::function<void()> end;            // End
  std::function<void()> next_page;      // PgDn
  std::function<void()> previous_page;  // PgUp
  std::function<void()> last_page;      // Ctrl-PgDn
  std::function<void()> first_page;     // Ctrl-PgUp
};

// Runs the action for a key; false when the key has none.
bool RunListKey(int key, const ListActions& actions);

// The locator of a list: a printable key extends the text up to `width`
// characters (a key past that is dropped), Backspace shortens it, any
// other key empties it. True for a locator key (printable or Backspace).
bool EditLocator(int key, int width, std::string* text);
// Whether the next key already waiting is a locator key: a locator key
// that another one follows need not reposition the list. Only locator
// keys may be passed over so; every other key is acted on.
bool LocatorKeyWaits();

// Tells of a browse step that failed (a record file that could not be
// read, no number left for a new record): the bell, then the text in a red
// window until a key is pressed. A text too long for the screen keeps its
// reason whole and shortens its path.
void ShowRefusal(const std::string& message);

// Refuses a change to a file that is open for reading only: shows why in
// the refusal window and returns true; false (nothing shown) otherwise.
bool RefusedReadOnly(const rt::DataFile& file);

}  // namespace hinv::ref

#endif  // HINV_REFERENCE_LIST_KEYS_H_
