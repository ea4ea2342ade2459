// The stop service and the end of the program.
#ifndef HINV_RUNTIME_SCREEN_STOP_H_
#define HINV_RUNTIME_SCREEN_STOP_H_

#include <functional>
#include <string>

namespace hinv::rt {

// The exit status of a program ended from a stop message.
inline constexpr int kStoppedExitCode = 1;

// Shows the message in a window with "End the program (Y/N)?". Y closes
// every file cleanly and ends the program (status kStoppedExitCode); N
// returns to the caller.
void Stop(const std::string& message);

// Ends the program: closes every file cleanly, restores the terminal and
// exits with the code. Tests replace the exit with a handler of their own,
// called after the files are closed; as EndProgram never returns, a test
// handler throws an exception of the test's own (caught by the test) to
// unwind back out, and the windows on the way close as usual. A handler that
// returns is followed by the real exit. nullptr restores the real exit.
[[noreturn]] void EndProgram(int code);
void SetExitHandler(std::function<void(int)> handler);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_STOP_H_
