// What the command-line tools share: the --help test and the file
// service's folder for the length of a tool.
#ifndef HINV_APP_TOOL_SUPPORT_H_
#define HINV_APP_TOOL_SUPPORT_H_

#include <string>

namespace hinv::app {

// Whether an argument after the command is --help or -h.
bool WantsHelp(int argc, char** argv);

// Sets the file service's folder, and puts the one before back when the
// tool ends.
class FolderScope {
 public:
  explicit FolderScope(const std::string& dir);
  ~FolderScope();
  FolderScope(const FolderScope&) = delete;
  FolderScope& operator=(const FolderScope&) = delete;

 private:
  std::string previous_;
};

}  // namespace hinv::app

#endif  // HINV_APP_TOOL_SUPPORT_H_
