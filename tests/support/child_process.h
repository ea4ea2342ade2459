// Runs the real hinv (or any program) as a child process for tests of
// links, races and signals: arguments, extra environment, standard output
// and error captured, and a deadline after which the child is killed, so
// that a hang fails the test instead of stopping the suite.
#ifndef HINV_TESTS_SUPPORT_CHILD_PROCESS_H_
#define HINV_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace hinv::testing {

// The hinv binary under test (HINV_BINARY), "" when not set.
std::string HinvBinary();

struct ChildResult {
  bool exited = false;     // ended by itself (status valid)
  int status = -1;         // exit status
  int signal = 0;          // the signal that ended it, 0 if none
  bool timed_out = false;  // killed at the deadline
  std::string out, err;
};

class Child {
 public:
  // Starts argv[0] (searched in PATH) with argv; env entries "NAME=value"
  // are added to the environment.
  Child(const std::vector<std::string>& argv,
        const std::vector<std::string>& env = {});
  ~Child();  // kills a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to timeout_ms for the end, reading its output meanwhile; kills
  // it (SIGKILL) when the deadline passes.
  ChildResult Wait(int timeout_ms);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
};

// Runs to the end (or the deadline).
ChildResult RunChild(const std::vector<std::string>& argv, int timeout_ms,
                     const std::vector<std::string>& env = {});

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_CHILD_PROCESS_H_
