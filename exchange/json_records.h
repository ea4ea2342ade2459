// One record of HINV's JSON (an object of plain fields) parsed by the JSON
// library's event interface into a flat list of its fields, without a
// document tree: a million items are parsed as quickly as the library can
// read them, and the same Record is filled again for the next one.
#ifndef HINV_EXCHANGE_JSON_RECORDS_H_
#define HINV_EXCHANGE_JSON_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hinv::exchange {

// A field's value. Lists keep their plain elements (an insurer's address
// lines); objects, and what is nested deeper, keep only their kind.
struct JsonValue {
  enum class Kind { kNull, kBool, kInteger, kNumber, kString, kList, kObject };
  Kind kind = Kind::kNull;
  int64_t integer = 0;  // kInteger (whole numbers past int64 are clamped)
  std::string text;     // kString
  std::vector<JsonValue> items;  // kList
};

class JsonRecord {
 public:
  // The field of that name, nullptr when the record has none (the last of
  // fields with the same name counts, as in the JSON library's objects).
  const JsonValue* Find(std::string_view name) const;
  // A new, empty field of that name (it hides an earlier one).
  JsonValue* Set(std::string_view name);
  void Clear() { used_ = 0; }

 private:
  std::vector<std::pair<std::string, JsonValue>> fields_;
  size_t used_ = 0;
};

// Parses text, which must be one JSON object and nothing else. False with
// the library's complaint in *why and the offset in text where it was
// found in *at.
bool ParseJsonRecord(std::string_view text, JsonRecord* record,
                     std::string* why, size_t* at);

// Parses list, the text of a JSON array's elements (the text between its
// brackets), with one parser for all of them: each element, which must be
// an object, is handed to each(k, record) as its k-th. False when list is
// not that, or does not hold exactly `count` elements; the elements handed
// on until then count for nothing.
bool ParseJsonRecordList(std::string_view list, size_t count,
                         JsonRecord* record,
                         const std::function<void(size_t)>& each);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_JSON_RECORDS_H_
