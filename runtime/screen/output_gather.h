// OutputGather: everything written to one file descriptor between Begin()
// and End() reaches it as one write(), or as few as the kernel takes for
// its size. Curses writes an update in many pieces (it empties its own
// buffer at cursor jumps and whenever the buffer is full); a terminal that
// gets those pieces one by one may show a half-drawn screen, and each piece
// costs a system call and a wake-up of the terminal.
//
// While gathering, the descriptor itself stands for an in-memory file, so
// whatever writes to it (curses, stdio) is caught without knowing of it.
// Nothing else of the descriptor changes: terminal modes and the window
// size are read and set outside Begin() .. End(), on the real terminal.
// The termination signals wait until the descriptor is back, a stop until
// the update is written; a handler of any other signal that must write to
// the terminal calls PutBackFromSignal() first.
#ifndef HINV_RUNTIME_SCREEN_OUTPUT_GATHER_H_
#define HINV_RUNTIME_SCREEN_OUTPUT_GATHER_H_

#include <signal.h>
#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <string>

namespace hinv::rt {

class OutputGather {
 public:
  // Gathers what is written to fd. Where the in-memory file cannot be made,
  // ok() is false and writes go straight to fd as before.
  explicit OutputGather(int fd);
  ~OutputGather();
  OutputGather(const OutputGather&) = delete;
  OutputGather& operator=(const OutputGather&) = delete;

  bool ok() const { return memory_fd_ >= 0; }

  // From now on, writes to fd are kept.
  void Begin();
  // Puts fd back and writes what was kept to it; the number of bytes.
  size_t End();
  // Puts fd back at once, dropping what was kept: for a signal handler that
  // is about to restore the terminal (async-signal-safe).
  void PutBackFromSignal();

 private:
  // Writes the size bytes kept; how many there were.
  size_t WriteGathered(off_t size);
  void WriteAll(const char* data, size_t size);

  int fd_;
  int saved_fd_ = -1;   // the real fd, while gathering stands in for it
  int memory_fd_ = -1;  // the in-memory file the writes go to
  volatile std::sig_atomic_t gathering_ = 0;
  bool holding_signals_ = false;  // since Begin(), until End()
  sigset_t old_mask_{};
  std::string bytes_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_OUTPUT_GATHER_H_
