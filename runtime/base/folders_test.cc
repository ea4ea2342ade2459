/*
 * Runs MakeFolders in a temporary directory on a nested path, again on the same path, and on a
 * plain file's name.
 */
#include "runtime/base/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace hinv::rt {
namespace {

TEST(MakeFolders, NestedExistingAndRefused) {
  hinv::testing::TempDir dir;
  const std::string nested = dir.File("a/b/c");
  EXPECT_TRUE(MakeFolders(nested).ok());
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_TRUE(MakeFolders(nested).ok());  // already there

  // The unnamed stream closes with this statement, so the file exists before the call.
  std::ofstream(dir.File("plain")) << "x";
  const Status s = MakeFolders(dir.File("plain"));
  EXPECT_EQ(s.code(), kSystemError);
  EXPECT_NE(s.text().find("plain"), std::string::npos);
}

}  // namespace
}  // namespace hinv::rt
