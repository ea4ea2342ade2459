#include "runtime/base/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace hinv::rt {

namespace {

// Slicing-by-4 tables for the reflected polynomial 0x82F63B78.
struct Tables {
  std::array<std::array<uint32_t, 256>, 4> t;
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1)));
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 4; ++s)
        t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

const Tables& tables() {
  static const Tables tab;
  return tab;
}

uint32_t SoftwareCrc32c(const void* data, size_t n, uint32_t crc) {
  const auto& t = tables().t;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  while (n >= 4) {
    crc ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
           uint32_t(p[3]) << 24;
    crc = t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^
          t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
    p += 4;
    n -= 4;
  }
  while (n--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return ~crc;
}

#if defined(__x86_64__)
// Appending n zero bytes to a running (not inverted) checksum is linear in
// it: a 32 x 32 matrix over GF(2), kept as four tables of 256 entries, one
// per byte of the checksum. Built by squaring the operator of one zero bit,
// so n must be a power of two.
using ZeroTables = std::array<std::array<uint32_t, 256>, 4>;

uint32_t MatrixTimes(const uint32_t* mat, uint32_t vec) {
  uint32_t sum = 0;
  for (; vec != 0; vec >>= 1, ++mat)
    if (vec & 1) sum ^= *mat;
  return sum;
}

void MatrixSquare(uint32_t* square, const uint32_t* mat) {
  for (int n = 0; n < 32; ++n) square[n] = MatrixTimes(mat, mat[n]);
}

ZeroTables MakeZeroTables(size_t n) {
  uint32_t odd[32], even[32];
  odd[0] = 0x82F63B78u;  // one zero bit
  for (int i = 1; i < 32; ++i) odd[i] = 1u << (i - 1);
  MatrixSquare(even, odd);  // two zero bits
  MatrixSquare(odd, even);  // four
  const uint32_t* op = nullptr;
  for (;;) {
    MatrixSquare(even, odd);  // eight zero bits, that is one zero byte ...
    n >>= 1;
    if (n == 0) {
      op = even;
      break;
    }
    MatrixSquare(odd, even);
    n >>= 1;
    if (n == 0) {
      op = odd;
      break;
    }
  }
  ZeroTables t;
  for (uint32_t b = 0; b < 256; ++b)
    for (int k = 0; k < 4; ++k) t[k][b] = MatrixTimes(op, b << (8 * k));
  return t;
}

uint32_t Shift(const ZeroTables& t, uint32_t crc) {
  return t[0][crc & 0xFF] ^ t[1][(crc >> 8) & 0xFF] ^ t[2][(crc >> 16) & 0xFF] ^
         t[3][crc >> 24];
}

// Three streams of this many bytes at once: a 4 KiB key page is five such
// triples and a short tail.
constexpr size_t kStream = 256;

const ZeroTables& StreamShift() {
  static const ZeroTables t = MakeZeroTables(kStream);
  return t;
}

// The SSE4.2 crc32 instruction computes this same polynomial, eight bytes
// at a time. One instruction takes three cycles to give its result but a
// new one can start every cycle, so long buffers run as three independent
// streams joined by shifting the first two over the bytes after them.
// Extends the running (not inverted) checksum c over n bytes at p.
__attribute__((target("sse4.2"))) inline uint32_t HardwareExtend(
    uint32_t c32_in, const uint8_t* p, size_t n) {
  uint64_t c = c32_in;
  if (n >= 3 * kStream) {
    const ZeroTables& shift = StreamShift();
    do {
      uint64_t c1 = 0, c2 = 0;
      for (size_t i = 0; i < kStream; i += 8) {
        uint64_t v0, v1, v2;
        std::memcpy(&v0, p + i, 8);
        std::memcpy(&v1, p + kStream + i, 8);
        std::memcpy(&v2, p + 2 * kStream + i, 8);
        c = _mm_crc32_u64(c, v0);
        c1 = _mm_crc32_u64(c1, v1);
        c2 = _mm_crc32_u64(c2, v2);
      }
      c = Shift(shift, static_cast<uint32_t>(c)) ^ c1;
      c = Shift(shift, static_cast<uint32_t>(c)) ^ c2;
      p += 3 * kStream;
      n -= 3 * kStream;
    } while (n >= 3 * kStream);
  }
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c = _mm_crc32_u64(c, v);
    p += 8;
    n -= 8;
  }
  // The tail in at most three steps (a slot's 70-byte record ends in six).
  uint32_t c32 = static_cast<uint32_t>(c);
  if (n & 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    c32 = _mm_crc32_u32(c32, v);
    p += 4;
  }
  if (n & 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    c32 = _mm_crc32_u16(c32, v);
    p += 2;
  }
  if (n & 1) c32 = _mm_crc32_u8(c32, *p);
  return c32;
}

__attribute__((target("sse4.2"))) uint32_t HardwareCrc32c(const void* data,
                                                          size_t n,
                                                          uint32_t crc) {
  return ~HardwareExtend(~crc, static_cast<const uint8_t*>(data), n);
}

__attribute__((target("sse4.2"))) uint32_t HardwarePrefixed(uint64_t prefix,
                                                            size_t prefix_len,
                                                            const void* data,
                                                            size_t n) {
  uint32_t c = ~0u;
  if (prefix_len & 4) {
    c = _mm_crc32_u32(c, static_cast<uint32_t>(prefix));
    prefix >>= 32;
  }
  if (prefix_len & 2) {
    c = _mm_crc32_u16(c, static_cast<uint16_t>(prefix));
    prefix >>= 16;
  }
  if (prefix_len & 1) c = _mm_crc32_u8(c, static_cast<uint8_t>(prefix));
  return ~HardwareExtend(c, static_cast<const uint8_t*>(data), n);
}

bool HaveHardwareCrc() {
  static const bool have = __builtin_cpu_supports("sse4.2");
  return have;
}
#endif

}  // namespace

uint32_t Crc32c(const void* data, size_t n, uint32_t crc) {
#if defined(__x86_64__)
  if (HaveHardwareCrc()) return HardwareCrc32c(data, n, crc);
#endif
  return SoftwareCrc32c(data, n, crc);
}

uint32_t Crc32cPrefixed(uint64_t prefix, size_t prefix_len, const void* data,
                        size_t n) {
#if defined(__x86_64__)
  if (HaveHardwareCrc()) return HardwarePrefixed(prefix, prefix_len, data, n);
#endif
  uint8_t head[8];
  for (size_t i = 0; i < prefix_len; ++i) head[i] = uint8_t(prefix >> (8 * i));
  return SoftwareCrc32c(data, n, SoftwareCrc32c(head, prefix_len, 0));
}

uint32_t Crc32cPortable(const void* data, size_t n, uint32_t crc) {
  return SoftwareCrc32c(data, n, crc);
}

}  // namespace hinv::rt
