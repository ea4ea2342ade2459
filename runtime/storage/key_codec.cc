#include "runtime/storage/key_codec.h"

#include "runtime/storage/record.h"

namespace hinv::rt {

namespace {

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
      return 8;
    case FieldType::kByte:
      return 1;
    default:
      return width;
  }
}

}  // namespace

KeyCodec::KeyCodec(const FileDef& def, const KeyDef& key)
    : unique_(!key.duplicates()) {
  for (uint16_t field_no : key.components) {
    const FieldDef& f = def.fields[field_no - 1];
    parts_.push_back({f.type, f.offset, f.width});
    value_len_ += EncodedWidth(f.type, f.width);
  }
}

void KeyCodec::EncodeValue(const uint8_t* record, uint8_t* out) const {
  for (const Part& p : parts_) {
    const uint8_t* src = record + p.offset;
    switch (p.type) {
      case FieldType::kString:
      case FieldType::kGroup:
        // Branch-free, so the compiler can fold many bytes at a time.
        for (uint16_t i = 0; i < p.width; ++i) {
          uint8_t c = src[i];
          out[i] = static_cast<uint8_t>(
              c - (static_cast<uint8_t>(c - 'a') < 26 ? 32 : 0));
        }
        out += p.width;
        break;
      case FieldType::kByte:
        *out++ = *src;
        break;
      case FieldType::kLong: {
        uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8 |
                     uint32_t(src[2]) << 16 | uint32_t(src[3]) << 24;
        PutBigEndian(v ^ 0x80000000u, 4, out);
        out += 4;
        break;
      }
      case FieldType::kDecimal: {
        int64_t v = UnpackDecimal(src, p.width);
        PutBigEndian(static_cast<uint64_t>(v) ^ (uint64_t{1} << 63), 8, out);
        out += 8;
        break;
      }
    }
  }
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

uint32_t KeyCodec::PointerOf(const uint8_t* entry, size_t entry_len) {
  const uint8_t* p = entry + entry_len - 4;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         uint32_t(p[3]);
}

void KeyCodec::PutPointer(uint32_t pointer, uint8_t* out) {
  PutBigEndian(pointer, 4, out);
}

}  // namespace hinv::rt
