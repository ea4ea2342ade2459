// Report output that never blocks for good. Devices and the print
// command's pipe are written without blocking; when they take nothing the
// writer waits here in short slices, so the reject key, a termination
// signal and the user's answer can end the wait. A print command is waited
// for only a few seconds once its input is closed.
#ifndef HINV_RUNTIME_PRINT_OUTPUT_WAIT_H_
#define HINV_RUNTIME_PRINT_OUTPUT_WAIT_H_

#include <sys/types.h>

#include <functional>
#include <string>

#include "runtime/base/status.h"

namespace hinv::rt {

// Asked after output has stalled for a few seconds; true stops the output.
// Without one (the command-line tools) a stalled output fails at once then.
using OutputStallQuestion = bool (*)(const std::string& question);
void SetOutputStallQuestion(OutputStallQuestion ask);
// The program's question: a window with the question, Y stops, N (or Esc)
// waits on.
bool AskStopOutput(const std::string& question);

// Called when output is about to be waited for, so that the screen shows
// the work's state as of now for the whole wait (the report run brings its
// progress window up to date). Returns the one before; nullptr: none.
using BeforeOutputWait = std::function<void()>;
BeforeOutputWait SetBeforeOutputWait(BeforeOutputWait before);

// Waits until fd (non-blocking) takes output again. `who` names the
// reader in the question ("the print command"); where names the output in
// the error. Fails when the reject key is pressed or the answer is to stop.
Status WaitWritable(int fd, const std::string& who, const std::string& where);

// Waits a few seconds at most for the child to end; *ended says whether it
// did, *wstatus is its wait status then (the child is reaped).
Status WaitChildBriefly(pid_t pid, bool* ended, int* wstatus);

// Ends a child that leads a process group of its own (not reaped yet),
// with everything in its group: a termination request, a moment for it to
// end, then SIGKILL to what is left of the group, and the child reaped.
// Nothing it started runs on. The group is signalled only while the child
// is unreaped, so that its number can never name another program's group.
void EndChildGroup(pid_t pid);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_PRINT_OUTPUT_WAIT_H_
