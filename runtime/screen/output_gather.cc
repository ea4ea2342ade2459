#include "runtime/screen/output_gather.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace hinv::rt {
namespace {

// The signals whose handlers end the program or stop it, restoring the
// terminal on the way: they are held while the descriptor stands for the
// in-memory file.
sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGALRM})
    sigaddset(&set, sig);
  return set;
}

// A stop also waits for the update's write: curses redraws the whole
// screen when the program resumes, and the update written after that
// redraw would start from a cursor and colours it no longer has.
sigset_t StopSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  return set;
}

}  // namespace

OutputGather::OutputGather(int fd) : fd_(fd) {
  saved_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (saved_fd_ < 0) return;
  memory_fd_ = memfd_create("hinv-screen", MFD_CLOEXEC);
  if (memory_fd_ < 0) {
    close(saved_fd_);
    saved_fd_ = -1;
  }
}

OutputGather::~OutputGather() {
  End();
  if (memory_fd_ >= 0) close(memory_fd_);
  if (saved_fd_ >= 0) close(saved_fd_);
}

void OutputGather::Begin() {
  if (!ok() || gathering_) return;
  const sigset_t held = HeldSignals();
  sigprocmask(SIG_BLOCK, &held, &old_mask_);
  lseek(memory_fd_, 0, SEEK_SET);
  if (dup2(memory_fd_, fd_) < 0) {
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    return;
  }
  holding_signals_ = true;
  gathering_ = 1;
}

size_t OutputGather::End() {
  const off_t size = gathering_ ? lseek(memory_fd_, 0, SEEK_CUR) : 0;
  if (gathering_) dup2(saved_fd_, fd_);
  gathering_ = 0;
  // The write to the terminal may block (a terminal held by flow control):
  // a termination request must be able to end the program meanwhile.
  const bool held = holding_signals_;
  holding_signals_ = false;
  if (held) {
    sigset_t mask = old_mask_;
    const sigset_t stop = StopSignal();
    sigorset(&mask, &mask, &stop);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
  }
  const size_t written = size > 0 ? WriteGathered(size) : 0;
  if (held) sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  return written;
}

size_t OutputGather::WriteGathered(off_t size) {
  bytes_.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < bytes_.size()) {
    const ssize_t n =
        pread(memory_fd_, bytes_.data() + got, bytes_.size() - got, got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  WriteAll(bytes_.data(), got);
  return got;
}

void OutputGather::PutBackFromSignal() {
  if (!gathering_) return;
  dup2(saved_fd_, fd_);
  gathering_ = 0;
}

void OutputGather::WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, -1);
      continue;
    }
    return;  // the terminal is gone: as curses, give the bytes up
  }
}

}  // namespace hinv::rt
