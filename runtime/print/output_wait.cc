#include "runtime/print/output_wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/window.h"

namespace hinv::rt {
namespace {

constexpr int kSliceMs = 100;
// How long output may take nothing before the user is asked.
constexpr int kStallMs = 3000;
// How long a print command is waited for once its input is closed.
constexpr int kEndMs = 3000;
// How long a child asked to end is given before it is killed.
constexpr int kTermMs = 1000;

OutputStallQuestion& Question() {
  static OutputStallQuestion ask = nullptr;
  return ask;
}

Status Stopped(const std::string& where, const std::string& why) {
  return Status(kSystemError, where + ": " + why);
}

BeforeOutputWait& Before() {
  static auto* before = new BeforeOutputWait;
  return *before;
}

}  // namespace

BeforeOutputWait SetBeforeOutputWait(BeforeOutputWait before) {
  BeforeOutputWait old = std::move(Before());
  Before() = std::move(before);
  return old;
}

void SetOutputStallQuestion(OutputStallQuestion ask) { Question() = ask; }

bool AskStopOutput(const std::string& question) {
  constexpr uint8_t kAttr = 0x4F;   // white on red, as the stop service
  constexpr uint8_t kFrame = 0x4E;  // yellow on red
  std::string text = question.substr(0, 74);
  int width = static_cast<int>(text.size()) + 4;
  Window w({0, 0, 5, width, kAttr, Frame::kDouble, kFrame, true, "stop"});
  w.Text(3, 3, text);
  w.ShowCursor(3, 3 + static_cast<int>(text.size()));
  for (;;) {
    int k = TakeKey();
    if (k == 'Y' || k == 'y') return true;
    if (k == 'N' || k == 'n' || k == kEsc) return false;
    Bell();
  }
}

Status WaitWritable(int fd, const std::string& who, const std::string& where) {
  pollfd ready{fd, POLLOUT, 0};
  if (::poll(&ready, 1, 0) > 0) return Status::OK();
  // The screen is brought up to date before the wait, not after it.
  if (Before()) Before()();
  Flush(true);
  int stalled = 0;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, kSliceMs);
    // Ready, or broken: the next write says which.
    if (r > 0) return Status::OK();
    if (r < 0 && errno != EINTR)
      return Status(kSystemError, where + ": " + std::strerror(errno));
    // A look at the keyboard also carries out a termination request.
    if (PeekKey() == kRejectKey) {
      TakeKey();
      return Stopped(where, "output stopped");
    }
    if ((stalled += kSliceMs) < kStallMs) continue;
    OutputStallQuestion ask = Question();
    if (ask == nullptr || ask(who + " is not reading: stop? (Y/N)"))
      return Stopped(where, who + " is not reading");
    Flush(true);  // the question gone from the terminal while waiting on
    stalled = 0;
  }
}

Status WaitChildBriefly(pid_t pid, bool* ended, int* wstatus) {
  *ended = false;
  for (int waited = 0;; waited += 50) {
    pid_t r = ::waitpid(pid, wstatus, WNOHANG);
    if (r == pid) {
      *ended = true;
      return Status::OK();
    }
    if (r < 0 && errno != EINTR)
      return Status(kSystemError,
                    std::string("waitpid: ") + std::strerror(errno));
    if (waited >= kEndMs) return Status::OK();
    ::usleep(50 * 1000);
  }
}

void EndChildGroup(pid_t pid) {
  ::kill(-pid, SIGTERM);
  // Waited for without reaping it: the child's number stays its group's.
  for (int waited = 0; waited < kTermMs; waited += 50) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                           WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) break;
    if (r < 0 && errno != EINTR) break;
    ::usleep(50 * 1000);
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace hinv::rt
