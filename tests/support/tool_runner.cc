/*
 * Starts the hinv binary with fork and execv, and collects what it leaves behind. RunHinv and
 * StartHinv share Spawn and differ in where the output goes and whether they wait. Snapshot and
 * Dumps turn a folder into a map, so two states of it can be compared with ==.
 */
#include "tests/support/tool_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hinv::testing {

namespace {

std::string Binary() {
  const char* b = std::getenv("HINV_BINARY");
  return b != nullptr ? b : "hinv";
}

pid_t Spawn(const std::vector<std::string>& args, int out_fd, int err_fd) {
  std::vector<std::string> all = {Binary()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in all, which must not change from here until execv.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execv(argv[0], argv.data());
    // _exit leaves the test's exit handlers and copied stdio buffers alone; a binary that cannot
    // be started shows up as status 127.
    _exit(127);
  }
  return pid;
}

}  // namespace

ToolRun RunHinv(const std::vector<std::string>& args) {
  char out_name[] = "/tmp/hinv-out-XXXXXX";
  char err_name[] = "/tmp/hinv-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  pid_t pid = Spawn(args, out_fd, err_fd);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(out_fd);
  close(err_fd);
  ToolRun r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // Read only after waitpid, when the output is complete. Using files rather than pipes, the child
  // cannot block on a full pipe.
  r.out = FileBytes(out_name);
  r.err = FileBytes(err_name);
  unlink(out_name);
  unlink(err_name);
  return r;
}

// Returns at once; the caller has to wait for the pid.
pid_t StartHinv(const std::vector<std::string>& args) {
  int null_fd = open("/dev/null", O_WRONLY);
  pid_t pid = Spawn(args, null_fd, null_fd);
  close(null_fd);
  return pid;
}

std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return files;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // Keys are relative to dir, so snapshots of two different folders can be equal.
    std::string rel = std::filesystem::relative(it->path(), dir).string();
    files[rel] = it->is_regular_file() ? FileBytes(it->path().string()) : "/";
  }
  return files;
}

std::map<std::string, std::string> Dumps(const std::string& dir) {
  std::map<std::string, std::string> dumps;
  for (const char* name :
       {"ITEM", "INSURERS", "OWNERS", "POLICIES", "LOCATION", "COVER",
        "EVIDENCE"}) {
    ToolRun r = RunHinv({"dump", dir + "/" + name + ".DAT"});
    // Without a newline find gives npos, and npos + 1 is 0, so the whole output is kept.
    dumps[name] = r.out.substr(r.out.find('\n') + 1);
  }
  return dumps;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void PutFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace hinv::testing
