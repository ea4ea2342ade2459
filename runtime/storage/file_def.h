// Static description of a data file: its fields, keys and self-description
// attributes. The data layer declares one FileDef per file; the storage
// engine writes it into the file header and checks it at open.
#ifndef HINV_RUNTIME_STORAGE_FILE_DEF_H_
#define HINV_RUNTIME_STORAGE_FILE_DEF_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::rt {

enum class FieldType : uint8_t {
  kLong = 1,
  kString = 3,
  kByte = 5,
  kGroup = 7,
  kDecimal = 8,
};

struct FieldDef {
  std::string_view name;  // full name with prefix, e.g. "ITE:ITEM"
  FieldType type;
  uint16_t offset;
  uint16_t width;         // bytes in the record
  uint8_t precision = 0;  // DECIMAL: digits before the point
  uint8_t decimals = 0;   // DECIMAL: digits after the point
};

struct KeyDef {
  std::string_view name;             // e.g. "ITE:ITEM_KEY"
  uint8_t attr;                      // 0x30, 0x60 or 0x20
  std::vector<uint16_t> components;  // field numbers, counted from 1
  bool duplicates() const { return attr & 0x10; }
};

// How the records of an older layout version become records of the
// current one: Begin before the first record (with the version the file is
// of), Record for each live record in slot order, End after the last or
// after a failure of any of them.
class LayoutUpgrade {
 public:
  virtual ~LayoutUpgrade() = default;
  virtual Status Begin(uint16_t from_version) = 0;
  virtual Status Record(uint8_t* record) = 0;
  virtual void End() = 0;
};

struct FileDef {
  std::string_view label;      // "ITEM"
  std::string_view file_name;  // "ITEM.DAT"
  std::string_view prefix;     // "ITE"
  uint8_t attr;                // 0xA0, or 0xE6 for owner-protected files
  uint16_t record_length;      // without the 5 bytes of slot overhead
  std::vector<FieldDef> fields;
  std::vector<KeyDef> keys;
  // The version of the record layout, kept in the self-description. A file
  // of an older version with the same fields and keys is upgraded at open:
  // each record is passed through upgrade into a new file that replaces the
  // old one as a reorganise's does. Without upgrade an older file is
  // refused as a layout that differs; a newer one is always refused.
  uint16_t version = 1;
  LayoutUpgrade* upgrade = nullptr;
  bool owner_protected() const { return attr == 0xE6; }
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_FILE_DEF_H_
