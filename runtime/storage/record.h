// A record buffer: the bytes of one record of a data file, and typed views
// of its fields at their offsets. Every data file has one global buffer; any
// read fills it and any write takes the record from it.
#ifndef HINV_RUNTIME_STORAGE_RECORD_H_
#define HINV_RUNTIME_STORAGE_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/storage/file_def.h"

namespace hinv::rt {

class RecordBuffer {
 public:
  explicit RecordBuffer(const FileDef& def);
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;

  const FileDef& def() const { return def_; }
  // The field of the layout with this full name ("ITE:ITEM"); a name the
  // layout lacks is a programming error and ends the program.
  const FieldDef& Field(std::string_view name) const;
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

  // Blank: strings to blanks, numbers to zero.
  void Clear();
  // Every field to its lowest (or highest) value in key order.
  void FillLowest();
  void FillHighest();

  void CopyFrom(const uint8_t* src) { bytes_.assign(src, src + bytes_.size()); }
  std::vector<uint8_t> Snapshot() const { return bytes_; }

 private:
  const FileDef& def_;
  std::vector<uint8_t> bytes_;
};

// The offset of a layout field for a view of the given type; a view of
// another type is a programming error and ends the program (a string view
// also covers a group).
uint16_t OffsetFor(const FieldDef& f, FieldType view_type);

// Field views. They hold a pointer to their buffer, so they live inside it.
// A view made from a FieldDef takes its offset and width from it.
class ByteField {
 public:
  ByteField(RecordBuffer* rec, uint16_t offset) : rec_(rec), off_(offset) {}
  ByteField(RecordBuffer* rec, const FieldDef& f)
      : ByteField(rec, OffsetFor(f, FieldType::kByte)) {}
  uint8_t get() const { return rec_->data()[off_]; }
  void set(uint8_t v) { rec_->data()[off_] = v; }
  // Assigning one field to another copies its value, never the view.
  ByteField(const ByteField&) = default;
  ByteField& operator=(const ByteField& other) {
    set(other.get());
    return *this;
  }
  operator uint8_t() const { return get(); }
  ByteField& operator=(uint8_t v) {
    set(v);
    return *this;
  }

 private:
  RecordBuffer* rec_;
  uint16_t off_;
};

// Signed 32-bit, little-endian: dates (day numbers) and times.
class LongField {
 public:
  LongField(RecordBuffer* rec, uint16_t offset) : rec_(rec), off_(offset) {}
  LongField(RecordBuffer* rec, const FieldDef& f)
      : LongField(rec, OffsetFor(f, FieldType::kLong)) {}
  int32_t get() const;
  void set(int32_t v);
  // Assigning one field to another copies its value, never the view.
  LongField(const LongField&) = default;
  LongField& operator=(const LongField& other) {
    set(other.get());
    return *this;
  }
  operator int32_t() const { return get(); }
  LongField& operator=(int32_t v) {
    set(v);
    return *this;
  }

 private:
  RecordBuffer* rec_;
  uint16_t off_;
};

// Blank-padded code page 437 text of a fixed width.
class StringField {
 public:
  StringField(RecordBuffer* rec, uint16_t offset, uint16_t width)
      : rec_(rec), off_(offset), width_(width) {}
  StringField(RecordBuffer* rec, const FieldDef& f)
      : StringField(rec, OffsetFor(f, FieldType::kString), f.width) {}
  // The full width, padding included.
  std::string get() const;
  // The same bytes in the record buffer, without a copy: valid until the
  // buffer changes.
  std::string_view view() const {
    return {reinterpret_cast<const char*>(rec_->data() + off_), width_};
  }
  // Cut or padded with blanks to the width.
  void set(std::string_view v);
  uint16_t width() const { return width_; }
  // Assigning one field to another copies its value, never the view.
  StringField(const StringField&) = default;
  StringField& operator=(const StringField& other) {
    set(other.get());
    return *this;
  }
  operator std::string() const { return get(); }
  StringField& operator=(std::string_view v) {
    set(v);
    return *this;
  }

 private:
  RecordBuffer* rec_;
  uint16_t off_;
  uint16_t width_;
};

// Packed decimal money with two decimals, read and written as whole pence.
class DecimalField {
 public:
  DecimalField(RecordBuffer* rec, uint16_t offset, uint8_t precision,
               uint8_t decimals)
      : rec_(rec), off_(offset), precision_(precision), decimals_(decimals) {}
  DecimalField(RecordBuffer* rec, const FieldDef& f)
      : DecimalField(rec, OffsetFor(f, FieldType::kDecimal), f.precision,
                     f.decimals) {}
  int64_t get() const;
  void set(int64_t pence);
  int width() const { return (precision_ + decimals_ + 1) / 2; }
  int64_t max() const;  // largest value the field holds
  // Assigning one field to another copies its value, never the view.
  DecimalField(const DecimalField&) = default;
  DecimalField& operator=(const DecimalField& other) {
    set(other.get());
    return *this;
  }
  operator int64_t() const { return get(); }
  DecimalField& operator=(int64_t v) {
    set(v);
    return *this;
  }

 private:
  RecordBuffer* rec_;
  uint16_t off_;
  uint8_t precision_;
  uint8_t decimals_;
};

// Packed decimal: digits then a sign nibble, in (p + d + 1) / 2 bytes
// (leading digit nibbles fill the width), high nibble first; sign nibble 0xC
// positive, 0xD negative.
void PackDecimal(int64_t value, int digits, uint8_t* out, int width);
int64_t UnpackDecimal(const uint8_t* in, int width);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_RECORD_H_
