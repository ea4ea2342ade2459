// Every line of every help text fits the help window, so no word is left
// alone on a line of its own: the *.hlp files of the source, as the program
// shows them (code page 437).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/base/values.h"
#include "runtime/screen/help.h"

namespace {

namespace fs = std::filesystem;

TEST(HelpTexts, EveryLineFitsTheHelpWindow) {
  const char* source = std::getenv("HINV_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "no source folder";
  int files = 0;
  for (auto it = fs::recursive_directory_iterator(source);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() != ".hlp") continue;
    ++files;
    std::ifstream in(it->path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string shown;
      EXPECT_TRUE(hinv::rt::Utf8ToCp437(line, &shown))
          << it->path().string() << ":" << number << " has a character the "
          << "screen cannot show";
      EXPECT_LE(static_cast<int>(shown.size()), hinv::rt::kHelpTextWidth)
          << it->path().string() << ":" << number << " is " << shown.size()
          << " characters wide: " << line;
    }
  }
  EXPECT_GE(files, 5) << "the help files were not found";
}

}  // namespace
