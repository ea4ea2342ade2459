// Runtime-internal link between windows and help.
#ifndef HINV_RUNTIME_SCREEN_WINDOW_INTERNAL_H_
#define HINV_RUNTIME_SCREEN_WINDOW_INTERNAL_H_

#include <string>

namespace hinv::rt {

// The help keyword for F1 now: the keyword of the field being entered on the
// top window, else that window's own; empty when there is none.
std::string CurrentHelpKeyword();

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_WINDOW_INTERNAL_H_
