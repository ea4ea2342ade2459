/*
 * Rebuilds the bytes of a data file in an older slot layout, wholly in memory. The header is made
 * first, from the input's own fixed part and the epoch of its picked state, then each slot is laid
 * out anew and appended. Order and count of the slots stay the same, so a slot keeps its number.
 * The input must hold at least a whole header.
 */
#include "tests/support/first_format.h"

#include <cstring>

#include "runtime/base/crc32c.h"
#include "runtime/base/little_endian.h"
#include "runtime/storage/data_layout.h"

namespace hinv::testing {

using rt::Crc32c;
using rt::Get32;
using rt::kDataHeaderSize;
using rt::kFirstFormatSlotOverhead;
using rt::kJournalOffset;
using rt::kJournalRoom;
using rt::kMutableOffset;
using rt::kMutableSize;
using rt::kSlotOverhead;
using rt::Put32;
using rt::Put64;

namespace {

// Header: the same fixed part but for format and slot size (and no number
// floor), its CRC again; two 24-byte copies of the state.
std::string FirstFormatHeader(const std::string& dat, uint32_t old_size) {
  std::string h = dat.substr(0, kDataHeaderSize);
  auto* p = reinterpret_cast<uint8_t*>(h.data());
  rt::MutableState m;
  // Has to run before the loop below wipes both copies of the state; only the epoch is carried
  // over.
  rt::PickMutable(p, &m);
  const uint32_t desc = Get32(p + 20);
  Put32(p + 8, 1);
  Put32(p + 16, old_size);
  Put32(p + 80, 0);
  std::memset(p + kJournalOffset, 0, kJournalRoom);
  // Comes after the writes at 8, 16 and 80, as the sum covers the first 128 + desc bytes and is
  // stored right behind them.
  Put32(p + 128 + desc, Crc32c(p, 128 + desc));
  for (int c = 0; c < 2; ++c) {
    uint8_t* copy = p + kMutableOffset[c];
    std::memset(copy, 0, kMutableSize);
    std::memcpy(copy, "HMUT", 4);
    Put64(copy + 4, c);
    Put64(copy + 12, m.epoch);
    Put32(copy + 20, Crc32c(copy, 20));
  }
  return h;
}

}  // namespace

std::string ToFirstFormat(const std::string& dat, uint32_t record_length) {
  const uint32_t new_size = record_length + kSlotOverhead;
  const uint32_t old_size = record_length + kFirstFormatSlotOverhead;
  std::string out = FirstFormatHeader(dat, old_size);
  const size_t slots = (dat.size() - kDataHeaderSize) / new_size;
  for (size_t i = 0; i < slots; ++i) {
    const auto* in = reinterpret_cast<const uint8_t*>(dat.data()) +
                     kDataHeaderSize + i * new_size;
    std::string slot(old_size, '\0');
    auto* s = reinterpret_cast<uint8_t*>(slot.data());
    const auto no = static_cast<uint32_t>(i + 1);
    // A free slot stays the zeros it was created with, without a checksum.
    if (rt::ClassifyNumberedSlot(no, in, new_size) != rt::SlotKind::kFree) {
      uint8_t no_bytes[4];
      Put32(no_bytes, no);
      s[0] = in[0];
      std::memcpy(s + kFirstFormatSlotOverhead, in + kSlotOverhead,
                  record_length);
      // The sum of the slot number seeds the sum of the record, which ties the record to its
      // place.
      Put32(s + 1, Crc32c(s + kFirstFormatSlotOverhead, record_length,
                          Crc32c(no_bytes, 4)));
    }
    out += slot;
  }
  return out;
}

}  // namespace hinv::testing
