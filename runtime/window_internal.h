// Runtime-internal links between the keyboard, windows and help.
#ifndef HINV_RUNTIME_WINDOW_INTERNAL_H_
#define HINV_RUNTIME_WINDOW_INTERNAL_H_

#include <string>

namespace hinv::rt {

// The help keyword for F1 now: the keyword of the field being entered on the
// top window, else that window's own; empty when there is none.
std::string CurrentHelpKeyword();

// Takes the next key for the help window itself: F1 included, the last key
// left as it was.
int TakeHelpKey();

// Forgets keys typed ahead (tests start from an empty keyboard).
void ResetKeyboard();

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_WINDOW_INTERNAL_H_
