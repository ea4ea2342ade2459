/*
 * Builds, compares and takes apart key entries, working on a record's raw field bytes. The
 * constructor resolves the key's components into parts once, and the later calls walk those parts
 * in the same order. EncodedWidth and EncodePart have to agree on each part's length: value_len_
 * is summed from the first, while the output advances by the second. ValueMatches compares text in
 * place, so FoldedEqual must fold just as FoldUpper does.
 */
#include "runtime/storage/key_codec.h"

#include <cstring>

#include "runtime/storage/record.h"

namespace hinv::rt {

namespace {

// Fills from the last byte backwards, so 0x0102 in 4 bytes becomes 00 00 01 02.
void PutBigEndian(uint64_t v, int bytes, uint8_t* out) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

size_t EncodedWidth(FieldType type, uint16_t width) {
  switch (type) {
    case FieldType::kLong:
      return 4;
    case FieldType::kDecimal:
      // Fixed at 8 whatever the packed width, as the unpacked value is a 64-bit integer.
      return 8;
    case FieldType::kByte:
      return 1;
    default:
      return width;
  }
}

uint8_t FoldByte(uint8_t c) {
  // The subtraction wraps in 8 bits, so one comparison tests both ends: '[' gives 250, which is
  // not below 26.
  return static_cast<uint8_t>(c -
                              (static_cast<uint8_t>(c - 'a') < 26 ? 32 : 0));
}

// ASCII a-z to A-Z in eight bytes at once, every other byte as it is: in
// each byte the high bit of low7 + (0x80 - 'a') is set from 'a' up and that
// of low7 + (0x80 - '{') from '{' up (no carry crosses a byte, as low7 has
// the high bits clear); bytes from 0x80 up are left out by ~x.
uint64_t FoldWord(uint64_t x) {
  constexpr uint64_t kHigh = 0x8080808080808080u;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  constexpr uint64_t kOnes = 0x0101010101010101u;
  uint64_t low7 = x & kLow7;
  // For 'b', 0x62 + 0x1F = 0x81 sets the high bit and 0x62 + 5 = 0x67 does not, so it is folded to
  // 0x42. For '{', both sums set it and the byte stays.
  uint64_t from_a = low7 + kOnes * (0x80 - 'a');
  uint64_t past_z = low7 + kOnes * (0x80 - '{');
  uint64_t lower = from_a & ~past_z & ~x & kHigh;
  return x ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

void FoldUpper(const uint8_t* src, size_t n, uint8_t* out) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    // Byte order does not matter here, as each byte is folded on its own; memcpy allows src at any
    // alignment.
    std::memcpy(&x, src + i, 8);
    x = FoldWord(x);
    std::memcpy(out + i, &x, 8);
  }
  for (; i < n; ++i) out[i] = FoldByte(src[i]);
}

// Whether n bytes of src, folded, are the n bytes at folded.
bool FoldedEqual(const uint8_t* src, size_t n, const uint8_t* folded) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, src + i, 8);
    std::memcpy(&y, folded + i, 8);
    // Only src is folded: a lower-case letter in folded would never match.
    if (FoldWord(x) != y) return false;
  }
  for (; i < n; ++i)
    if (FoldByte(src[i]) != folded[i]) return false;
  return true;
}

}  // namespace

KeyCodec::KeyCodec(const FileDef& def, const KeyDef& key)
    : unique_(!key.duplicates()) {
  for (uint16_t field_no : key.components) {
    // Field numbers count from 1.
    const FieldDef& f = def.fields[field_no - 1];
    parts_.push_back({f.type, f.offset, f.width});
    value_len_ += EncodedWidth(f.type, f.width);
  }
}

// With a BYTE and a STRING of 20, one part gives 1, two or more give 21, and zero gives 0.
size_t KeyCodec::PrefixLen(int parts) const {
  size_t n = 0;
  for (size_t i = 0; i < parts_.size() && int(i) < parts; ++i)
    n += EncodedWidth(parts_[i].type, parts_[i].width);
  return n;
}

size_t KeyCodec::EncodePart(const Part& p, const uint8_t* record,
                            uint8_t* out) {
  const uint8_t* src = record + p.offset;
  switch (p.type) {
    case FieldType::kString:
    case FieldType::kGroup:
      FoldUpper(src, p.width, out);
      return p.width;
    case FieldType::kByte:
      *out = *src;
      return 1;
    case FieldType::kLong: {
      uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8 |
                   uint32_t(src[2]) << 16 | uint32_t(src[3]) << 24;
      // Flipping the sign bit puts negatives first: -1 becomes 7F FF FF FF and 0 becomes 80 00 00
      // 00.
      PutBigEndian(v ^ 0x80000000u, 4, out);
      return 4;
    }
    case FieldType::kDecimal: {
      int64_t v = UnpackDecimal(src, p.width);
      PutBigEndian(static_cast<uint64_t>(v) ^ (uint64_t{1} << 63), 8, out);
      return 8;
    }
  }
  return 0;
}

void KeyCodec::EncodeValue(const uint8_t* record, uint8_t* out) const {
  for (const Part& p : parts_) out += EncodePart(p, record, out);
}

bool KeyCodec::ValueMatches(const uint8_t* record, const uint8_t* value) const {
  for (const Part& p : parts_) {
    if (p.type == FieldType::kString || p.type == FieldType::kGroup) {
      if (!FoldedEqual(record + p.offset, p.width, value)) return false;
      value += p.width;
      continue;
    }
    // Room for the longest encoding that is not text, DECIMAL's 8 bytes; text of any width is
    // dealt with above.
    uint8_t part[8];
    size_t n = EncodePart(p, record, part);
    if (std::memcmp(part, value, n) != 0) return false;
    value += n;
  }
  return true;
}

void KeyCodec::EncodeEntry(const uint8_t* record, uint32_t pointer,
                           uint8_t* out) const {
  EncodeValue(record, out);
  PutPointer(pointer, out + value_len_);
}

std::vector<uint8_t> KeyCodec::Entry(const uint8_t* record,
                                     uint32_t pointer) const {
  std::vector<uint8_t> e(entry_len());
  EncodeEntry(record, pointer, e.data());
  return e;
}

// Finds the pointer from the end of the entry, so the key's parts need not be known.
uint32_t KeyCodec::PointerOf(const uint8_t* entry, size_t entry_len) {
  const uint8_t* p = entry + entry_len - 4;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         uint32_t(p[3]);
}

void KeyCodec::PutPointer(uint32_t pointer, uint8_t* out) {
  PutBigEndian(pointer, 4, out);
}

}  // namespace hinv::rt
