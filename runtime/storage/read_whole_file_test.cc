// Whole files read into memory, in one piece or in parts side by side.
#include <gtest/gtest.h>

#include <string>

#include "runtime/storage/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace hinv::rt {
namespace {

TEST(ReadWholeFileTest, PartsReadSideBySideGiveTheFileAsItIs) {
  testing::TempDir dir;
  // Sizes around the least part (8 MiB) and one of several parts with a
  // remainder, with bytes that differ from place to place.
  for (size_t size : {size_t{0}, size_t{1}, (size_t{8} << 20) - 1,
                      (size_t{8} << 20) * 3 + 5}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131) ^ (i >> 13));
    const std::string path = dir.File("f" + std::to_string(size));
    ASSERT_TRUE(WriteFileAtomically(path, bytes).ok());
    for (int threads : {1, 4}) {
      FileBytes read;
      ASSERT_TRUE(
          ReadWholeFileInParts(path, uint64_t{1} << 30, threads, &read).ok());
      EXPECT_TRUE(read.view() == bytes);
    }
  }
}

TEST(ReadWholeFileTest, RefusesWhatIsNotARegularFileOrTooLarge) {
  testing::TempDir dir;
  const std::string path = dir.File("f");
  ASSERT_TRUE(WriteFileAtomically(path, "0123456789").ok());
  FileBytes read;
  EXPECT_FALSE(ReadWholeFileInParts(path, 9, 4, &read).ok());
  EXPECT_FALSE(ReadWholeFileInParts(dir.path(), 1 << 20, 4, &read).ok());
  EXPECT_FALSE(ReadWholeFileInParts(dir.File("none"), 1 << 20, 4, &read).ok());
  EXPECT_TRUE(read.view().empty());
}

}  // namespace
}  // namespace hinv::rt
