#include "runtime/base/opener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace hinv::rt {

namespace {

// In the grandchild, after fork: only async-signal-safe calls.
[[noreturn]] void ExecOpener(char* const argv[], int report_fd) {
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
  }
  ::execvp(argv[0], argv);
  const int err = errno;
  ssize_t unused = ::write(report_fd, &err, sizeof err);
  (void)unused;
  ::_exit(127);
}

}  // namespace

// Viewers started through a desktop service do not share HINV's folder:
// they are given the full path.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string rest = path;
  while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
  return std::string(cwd) + "/" + rest;
}

std::string OpenerProgram() {
  const char* program = std::getenv("HINV_OPEN_COMMAND");
  if (program == nullptr || program[0] == '\0') return "xdg-open";
  return program;
}

Status OpenWithOpener(const std::string& path) {
  std::string program = OpenerProgram();
  std::string argument = Absolute(path);
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return Status(kSystemError, std::strerror(errno), errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return Status(kSystemError, std::strerror(err), err);
  }
  if (child == 0) {
    // The child starts the opener in a grandchild of its own session and
    // ends at once, so the opener is nobody's zombie and HINV never waits.
    ::close(fds[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) ExecOpener(argv.data(), fds[1]);
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes unread when the opener has started (close-on-exec); it
  // carries the errno when it could not.
  int err = 0;
  ssize_t got;
  do {
    got = ::read(fds[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(fds[0]);
  if (got == sizeof err) {
    if (err == ENOENT)
      return Status(kSystemError,
                    "no program '" + program +
                        "' to open files with (set HINV_OPEN_COMMAND)",
                    err);
    return Status(kSystemError, program + ": " + std::strerror(err), err);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Status(kSystemError, program + ": could not be started");
  return Status::OK();
}

}  // namespace hinv::rt
