// Work that must happen however the program ends: the stop service, a
// terminal that goes away and a termination signal all run these hooks
// before the process exits. The storage layer registers the closing of its
// files here, so the screen can end the program without knowing of files.
#ifndef HINV_RUNTIME_BASE_SHUTDOWN_H_
#define HINV_RUNTIME_BASE_SHUTDOWN_H_

namespace hinv::rt {

using ShutdownHook = void (*)();

// Adds a hook; adding the same hook twice keeps one. Hooks run in the order
// they were added.
void AddShutdownHook(ShutdownHook hook);
// Runs every hook in turn. A call made while the hooks are running (a signal
// that arrives during the first call) returns at once.
void RunShutdownHooks();

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_BASE_SHUTDOWN_H_
