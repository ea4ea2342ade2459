// Key values as memcmp-comparable bytes. An entry of a key is the encoded
// value of its components followed by the record pointer (4 bytes, big
// endian), so equal values order by slot, that is by the order of adding,
// and every entry names exactly one record.
//
// Encodings: STRING and GROUP bytes with ASCII a-z folded to upper case,
// other bytes by value; BYTE as is; LONG sign-flipped big endian; DECIMAL
// as its value in pence, sign-flipped big endian in 8 bytes.
#ifndef HINV_RUNTIME_STORAGE_KEY_CODEC_H_
#define HINV_RUNTIME_STORAGE_KEY_CODEC_H_

#include <cstdint>
#include <vector>

#include "runtime/storage/file_def.h"

namespace hinv::rt {

class KeyCodec {
 public:
  KeyCodec(const FileDef& def, const KeyDef& key);

  size_t value_len() const { return value_len_; }
  size_t entry_len() const { return value_len_ + 4; }
  bool unique() const { return unique_; }
  // The bytes of the value taken by its first `parts` components (all of
  // them when parts passes their number).
  size_t PrefixLen(int parts) const;

  // Writes value_len() bytes for the record.
  void EncodeValue(const uint8_t* record, uint8_t* out) const;
  // Whether the value_len() bytes at value are the record's value: the
  // same answer as encoding it and comparing, without writing it out.
  bool ValueMatches(const uint8_t* record, const uint8_t* value) const;
  // Writes entry_len() bytes: the value and the pointer.
  void EncodeEntry(const uint8_t* record, uint32_t pointer, uint8_t* out) const;
  std::vector<uint8_t> Entry(const uint8_t* record, uint32_t pointer) const;

  static uint32_t PointerOf(const uint8_t* entry, size_t entry_len);
  static void PutPointer(uint32_t pointer, uint8_t* out);

 private:
  struct Part {
    FieldType type;
    uint16_t offset;
    uint16_t width;
  };
  // Writes one part of the value; returns its length.
  static size_t EncodePart(const Part& p, const uint8_t* record, uint8_t* out);

  std::vector<Part> parts_;
  size_t value_len_ = 0;
  bool unique_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_KEY_CODEC_H_
