// help_check FILE...: the build's check of the help texts. Every line of
// every file must be one the help window shows whole: characters of code
// page 437, at most kHelpTextWidth of them. Each line that is not is named
// as FILE:LINE with the reason, and the exit status is 1.
#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/base/values.h"
#include "runtime/screen/help.h"

namespace {

// The lines of path that do not fit, told on standard error; -1 when the
// file cannot be read.
int UnfitLines(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", path);
    return -1;
  }
  int unfit = 0;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string shown;
    if (!hinv::rt::Utf8ToCp437(line, &shown)) {
      std::fprintf(stderr, "%s:%d: a character the screen cannot show\n", path,
                   number);
      ++unfit;
    } else if (static_cast<int>(shown.size()) > hinv::rt::kHelpTextWidth) {
      std::fprintf(stderr,
                   "%s:%d: %zu characters, wider than the help window's %d\n",
                   path, number, shown.size(), hinv::rt::kHelpTextWidth);
      ++unfit;
    }
  }
  return unfit;
}

}  // namespace

int main(int argc, char** argv) {
  bool fit = true;
  for (int i = 1; i < argc; ++i) fit = UnfitLines(argv[i]) == 0 && fit;
  return fit ? 0 : 1;
}
