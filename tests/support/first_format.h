// A data file of the first format (slots of state, CRC of slot number and
// record, and the record, without record numbers; 24-byte copies of the
// state) made from a file of the current format, for the upgrade tests.
#ifndef HINV_TESTS_SUPPORT_FIRST_FORMAT_H_
#define HINV_TESTS_SUPPORT_FIRST_FORMAT_H_

#include <cstdint>
#include <string>

namespace hinv::testing {

// The bytes of current-format file `dat` (records of record_length bytes)
// as the first format laid them out: every slot in its place, live and
// deleted slots with the first format's checksum, zeros as zeros, no
// journal. Its slot numbers become the record numbers of the upgrade.
std::string ToFirstFormat(const std::string& dat, uint32_t record_length);

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_FIRST_FORMAT_H_
