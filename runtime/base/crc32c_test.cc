#include "runtime/base/crc32c.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace hinv::rt {
namespace {

TEST(Crc32cTest, KnownValues) {
  const char* check = "123456789";
  EXPECT_EQ(Crc32c(check, 9), 0xE3069283u);
  EXPECT_EQ(Crc32cPortable(check, 9), 0xE3069283u);
  EXPECT_EQ(Crc32c(nullptr, 0), 0u);
}

// Every length and alignment the slot and page checks use, and extending a
// running checksum piece by piece, give the table version's result.
TEST(Crc32cTest, FastPathMatchesTables) {
  std::vector<uint8_t> bytes(300);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  for (size_t start = 0; start < 9; ++start)
    for (size_t n = 0; start + n <= bytes.size(); n += 7)
      ASSERT_EQ(Crc32c(bytes.data() + start, n),
                Crc32cPortable(bytes.data() + start, n))
          << start << " " << n;
  // Lengths around the three-stream blocks of long buffers (768 bytes), up
  // to a key page and past it.
  std::vector<uint8_t> page(5000);
  for (uint8_t& b : page) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  for (size_t n : {767, 768, 769, 1535, 1536, 1543, 2304, 4092, 4096, 4997}) {
    for (size_t start : {0, 3}) {
      ASSERT_EQ(Crc32c(page.data() + start, n, 0x1234u),
                Crc32cPortable(page.data() + start, n, 0x1234u))
          << start << " " << n;
    }
  }
  // A prefix of up to seven bytes and the rest, as one buffer.
  for (size_t len = 0; len <= 7; ++len) {
    uint64_t prefix = 0;
    for (size_t i = 0; i < len; ++i) prefix |= uint64_t(bytes[i]) << (8 * i);
    for (size_t n : {0, 1, 7, 79, 200}) {
      ASSERT_EQ(Crc32cPrefixed(prefix, len, bytes.data() + len, n),
                Crc32cPortable(bytes.data(), len + n))
          << len << " " << n;
    }
  }
  uint32_t whole = Crc32c(bytes.data(), bytes.size());
  uint32_t parts = Crc32c(bytes.data(), 4);
  parts = Crc32c(bytes.data() + 4, 71, parts);
  parts = Crc32c(bytes.data() + 75, bytes.size() - 75, parts);
  EXPECT_EQ(parts, whole);
}

}  // namespace
}  // namespace hinv::rt
