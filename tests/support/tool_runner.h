// Runs the real hinv binary (HINV_BINARY) as a child process: its exit
// status, standard output and standard error, and folder snapshots to show
// that a command changed nothing.
#ifndef HINV_TESTS_SUPPORT_TOOL_RUNNER_H_
#define HINV_TESTS_SUPPORT_TOOL_RUNNER_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace hinv::testing {

struct ToolRun {
  int status = -1;  // exit status; -1 when the child did not exit
  std::string out;
  std::string err;
};

// `hinv ARGS...`, waited for.
ToolRun RunHinv(const std::vector<std::string>& args);
// `hinv ARGS...` started; its pid (output to /dev/null).
pid_t StartHinv(const std::vector<std::string>& args);

// Every file below dir (hidden ones too) with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir);

// `hinv dump` of each of the seven files of dir, without the path line.
std::map<std::string, std::string> Dumps(const std::string& dir);

std::string FileBytes(const std::string& path);
void PutFile(const std::string& path, const std::string& bytes);

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_TOOL_RUNNER_H_
