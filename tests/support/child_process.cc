/*
 * Runs a program with its output and error on two pipes and gathers both until they close or the
 * deadline passes. The constructor forks and keeps the read ends; Wait drains them, reaps the
 * child and sets pid_ to -1, so the destructor kills and reaps only a child that Wait has not
 * dealt with.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace hinv::testing {

std::string HinvBinary() {
  const char* b = std::getenv("HINV_BINARY");
  return b ? b : "";
}

Child::Child(const std::vector<std::string>& argv,
             const std::vector<std::string>& env) {
  int out[2], err[2];
  // A failure here leaves pid_ at -1, and Wait then returns the default result. O_CLOEXEC closes
  // these ends at exec; the copies dup2 makes at 1 and 2 stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    for (const std::string& e : env) ::putenv(::strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(::strdup(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

ChildResult Child::Wait(int timeout_ms) {
  ChildResult r;
  if (pid_ <= 0) return r;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool open[2] = {true, true};
  int fds[2] = {out_fd_, err_fd_};
  std::string* sinks[2] = {&r.out, &r.err};
  while (open[0] || open[1]) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      r.timed_out = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    pollfd p[2];
    int n = 0;
    for (int i = 0; i < 2; ++i)
      if (open[i]) p[n++] = {fds[i], POLLIN, 0};
    if (::poll(p, n, static_cast<int>(left)) <= 0) continue;
    for (int i = 0, j = 0; i < 2; ++i) {
      if (!open[i]) continue;
      // A hang-up without data counts too: read then gives 0 and the stream is done.
      if (p[j].revents) {
        char buf[4096];
        ssize_t got = ::read(fds[i], buf, sizeof buf);
        if (got <= 0)
          open[i] = false;
        else
          sinks[i]->append(buf, static_cast<size_t>(got));
      }
      // p holds just the open streams, so j moves on only for those: with out closed, err is p[0].
      ++j;
    }
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) {
    // The child may exit just before the kill; after a timeout that still does not count as ending
    // by itself.
    r.exited = !r.timed_out;
    r.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

ChildResult RunChild(const std::vector<std::string>& argv, int timeout_ms,
                     const std::vector<std::string>& env) {
  Child c(argv, env);
  return c.Wait(timeout_ms);
}

}  // namespace hinv::testing
