/*
 * Turns the bytes of a record into typed values and back, following the field offsets, types and
 * widths of a file's layout. The field views hold no value of their own: get() and set() work
 * straight on the shared buffer, so filling or replacing the buffer changes what all its views
 * return. Decimal views and the decimal fills share PackDecimal, which fixes the byte form that
 * UnpackDecimal reads.
 */
#include "runtime/storage/record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hinv::rt {

namespace {

// how picks the value: 0 is blank, below 0 the lowest, above 0 the highest.
void FillField(const FieldDef& f, uint8_t* rec, int how) {
  uint8_t* p = rec + f.offset;
  switch (f.type) {
    case FieldType::kString:
    case FieldType::kGroup:
      std::memset(p, how == 0 ? ' ' : (how < 0 ? 0x00 : 0xFF), f.width);
      break;
    case FieldType::kByte:
      *p = how > 0 ? 0xFF : 0;
      break;
    case FieldType::kLong: {
      int32_t v = how == 0 ? 0 : (how < 0 ? INT32_MIN : INT32_MAX);
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    case FieldType::kDecimal: {
      int digits = f.width * 2 - 1;
      int64_t max = 0;
      // Builds the largest value as a row of nines, 7 of them for a width of 4; the stop at 18
      // keeps it within int64_t.
      for (int i = 0; i < digits && i < 18; ++i) max = max * 10 + 9;
      // Zero must be packed too, since its sign nibble is not zero: in 3 bytes it is 00 00 0C.
      PackDecimal(how == 0 ? 0 : (how < 0 ? -max : max), digits, p, f.width);
      break;
    }
  }
}

void FillAll(const FileDef& def, uint8_t* rec, int how) {
  // Groups first so that their members overwrite them with typed values.
  for (const FieldDef& f : def.fields)
    if (f.type == FieldType::kGroup) FillField(f, rec, how);
  for (const FieldDef& f : def.fields)
    if (f.type != FieldType::kGroup) FillField(f, rec, how);
}

}  // namespace

// A buffer starts blank, as after Clear(): texts are blanks, not zero bytes.
RecordBuffer::RecordBuffer(const FileDef& def)
    : def_(def), bytes_(def.record_length, 0) {
  Clear();
}

const FieldDef& RecordBuffer::Field(std::string_view name) const {
  for (const FieldDef& f : def_.fields) {
    if (f.name == name) return f;
  }
  std::fprintf(stderr, "%.*s has no field %.*s\n",
               static_cast<int>(def_.label.size()), def_.label.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

uint16_t OffsetFor(const FieldDef& f, FieldType view_type) {
  const bool fits = f.type == view_type || (view_type == FieldType::kString &&
                                            f.type == FieldType::kGroup);
  if (fits) return f.offset;
  std::fprintf(stderr, "field %.*s viewed as the wrong type\n",
               static_cast<int>(f.name.size()), f.name.data());
  std::abort();
}

void RecordBuffer::Clear() { FillAll(def_, data(), 0); }
void RecordBuffer::FillLowest() { FillAll(def_, data(), -1); }
void RecordBuffer::FillHighest() { FillAll(def_, data(), 1); }

int32_t LongField::get() const {
  const uint8_t* p = rec_->data() + off_;
  // Each byte is widened to unsigned before its shift, as shifting a top byte of 0x80 or more as
  // an int would reach the sign bit.
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
               uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}

void LongField::set(int32_t v) {
  uint8_t* p = rec_->data() + off_;
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

std::string StringField::get() const {
  return std::string(reinterpret_cast<const char*>(rec_->data() + off_),
                     width_);
}

void StringField::set(std::string_view v) {
  uint8_t* p = rec_->data() + off_;
  size_t n = v.size() < width_ ? v.size() : width_;
  std::memcpy(p, v.data(), n);
  // Blanks the rest of the field so that no tail of a longer earlier value stays: "AB" in a width
  // of 5 is followed by three blanks.
  std::memset(p + n, ' ', width_ - n);
}

int64_t DecimalField::get() const {
  return UnpackDecimal(rec_->data() + off_, width());
}

int64_t DecimalField::max() const {
  int64_t m = 0;
  for (int i = 0; i < precision_ + decimals_; ++i) m = m * 10 + 9;
  return m;
}

// The digit count comes from the width, as every nibble but the sign holds a digit: 5 bytes take
// 9.
void DecimalField::set(int64_t pence) {
  PackDecimal(pence, width() * 2 - 1, rec_->data() + off_, width());
}

void PackDecimal(int64_t value, int digits, uint8_t* out, int width) {
  bool negative = value < 0;
  // Negated as unsigned because INT64_MIN has no positive int64_t counterpart.
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(value)
                          : static_cast<uint64_t>(value);
  // Nibbles from the right: sign, then digits.
  std::memset(out, 0, width);
  int nibble = width * 2 - 1;
  // Nibble index counts from the left, even for the high half of a byte and odd for the low half;
  // the other half is kept.
  auto put = [&](int index, uint8_t v) {
    uint8_t& b = out[index / 2];
    if (index % 2 == 0)
      b = static_cast<uint8_t>((b & 0x0F) | (v << 4));
    else
      b = static_cast<uint8_t>((b & 0xF0) | v);
  };
  put(nibble, negative ? 0xD : 0xC);
  // Works from the last digit to the first, so -1234 with 5 digits in 3 bytes becomes 01 23 4D.
  // Digits that find no room are dropped from the left: 12345 with 3 digits in 2 bytes keeps 345.
  for (int i = nibble - 1; i >= 0 && digits > 0; --i, --digits) {
    put(i, static_cast<uint8_t>(mag % 10));
    mag /= 10;
  }
}

int64_t UnpackDecimal(const uint8_t* in, int width) {
  // Two digits a byte, the last byte's low nibble the sign; a nibble above
  // 9 reads as 9.
  auto digit = [](int d) { return d > 9 ? 9 : d; };
  // The whole bytes add two digits each and the last byte only one: 01 23 4D goes 1, 123, 1234,
  // and the D makes it -1234.
  int64_t v = 0;
  for (int i = 0; i + 1 < width; ++i)
    v = v * 100 + digit(in[i] >> 4) * 10 + digit(in[i] & 0x0F);
  v = v * 10 + digit(in[width - 1] >> 4);
  uint8_t sign = in[width - 1] & 0x0F;
  // 0xB counts as negative as well, though PackDecimal writes only 0xD; any other nibble reads as
  // positive.
  return sign == 0xD || sign == 0xB ? -v : v;
}

}  // namespace hinv::rt
