// CRC-32C (Castagnoli), the checksum of record slots, headers, pages and the
// journal.
#ifndef HINV_RUNTIME_BASE_CRC32C_H_
#define HINV_RUNTIME_BASE_CRC32C_H_

#include <cstddef>
#include <cstdint>

namespace hinv::rt {

// Extends crc (0 to start) over n bytes.
uint32_t Crc32c(const void* data, size_t n, uint32_t crc = 0);
// The checksum of prefix_len bytes (at most 7) of prefix, lowest first,
// followed by n bytes at data, in one pass: the slot checks begin with the
// slot's number and state.
uint32_t Crc32cPrefixed(uint64_t prefix, size_t prefix_len, const void* data,
                        size_t n);
// The same as Crc32c by table lookup only, whatever the processor offers (tests
// compare the two).
uint32_t Crc32cPortable(const void* data, size_t n, uint32_t crc = 0);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_BASE_CRC32C_H_
