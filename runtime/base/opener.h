// Opening a file with the user's viewer: the program named by
// HINV_OPEN_COMMAND (default xdg-open), run without a shell with the file's
// path as its one argument, detached from HINV so that HINV does not wait
// for the viewer to be closed.
#ifndef HINV_RUNTIME_BASE_OPENER_H_
#define HINV_RUNTIME_BASE_OPENER_H_

#include <string>

#include "runtime/base/status.h"

namespace hinv::rt {

// The opener program: HINV_OPEN_COMMAND, or xdg-open when unset or empty.
std::string OpenerProgram();

// Starts the opener on path (made absolute). Fails with a text naming the
// program when it cannot be started (for example "no program 'xdg-open' to open
// files with (set HINV_OPEN_COMMAND)").
Status OpenWithOpener(const std::string& path);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_BASE_OPENER_H_
