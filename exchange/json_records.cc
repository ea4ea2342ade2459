/*
 * Turns JSON objects into a flat list of fields straight from the library's parse events. An
 * opening brace at depth 0 clears the record, a key at depth 1 adds a field, and the value events
 * that follow fill it through Target. ParseJsonRecord does this for one object;
 * ParseJsonRecordList wraps the same handler in one that watches the list's own brackets and
 * counts the records. The record is shared and refilled, so a callback must use its contents
 * before it returns.
 */
#include "exchange/json_records.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace hinv::exchange {

namespace {

using Json = nlohmann::json;
using Kind = JsonValue::Kind;

// The parser's events, turned into the record's fields. depth_ counts the
// brackets open: 1 inside the record, 2 inside a field's list or object.
class RecordEvents {
 public:
  explicit RecordEvents(JsonRecord* record) : record_(record) {}
  int depth() const { return depth_; }
  const std::string& why() const { return why_; }
  size_t at() const { return at_; }

  bool null() { return Scalar(Kind::kNull); }
  bool boolean(bool) { return Scalar(Kind::kBool); }
  bool number_integer(Json::number_integer_t v) {
    JsonValue* to = Target();
    if (to != nullptr) *to = {Kind::kInteger, v, {}, {}};
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    // Larger values would turn negative in the cast: 18446744073709551615 becomes
    // 9223372036854775807 instead.
    constexpr auto kMost = uint64_t(std::numeric_limits<int64_t>::max());
    return number_integer(int64_t(v > kMost ? kMost : v));
  }
  bool number_float(Json::number_float_t, const std::string&) {
    return Scalar(Kind::kNumber);
  }
  bool string(std::string& v) {
    JsonValue* to = Target();
    if (to != nullptr) {
      to->kind = Kind::kString;
      // Swapping avoids a copy and leaves the field's old buffer with the parser's string.
      to->text.swap(v);
    }
    return true;
  }
  bool binary(Json::binary_t&) { return Scalar(Kind::kNull); }
  bool start_object(std::size_t) { return Open(Kind::kObject); }
  bool end_object() { return --depth_, true; }
  bool start_array(std::size_t) { return Open(Kind::kList); }
  bool end_array() { return --depth_, true; }
  bool key(std::string& k) {
    // Set may grow the vector and move its fields, so field_ holds only until the next Set. Keys
    // of nested objects are passed over, which keeps field_ on the outer field.
    if (depth_ == 1) field_ = record_->Set(k);
    return true;
  }
  bool parse_error(std::size_t byte, const std::string&,
                   const nlohmann::detail::exception& e) {
    at_ = byte;
    why_ = e.what();
    return false;
  }

 private:
  // Where a value now read goes: the field, or an element of the field's
  // list; nullptr for what is nested deeper.
  JsonValue* Target() {
    if (depth_ == 1) return field_;
    // For "address": ["a", 2, ["deep"]] the field is already a kList, so "a", 2 and the inner list
    // are appended at depth 2. Members of an object also arrive at depth 2, but there the kind is
    // kObject and they are dropped.
    if (depth_ == 2 && field_ != nullptr && field_->kind == Kind::kList) {
      field_->items.emplace_back();
      return &field_->items.back();
    }
    return nullptr;
  }
  bool Scalar(Kind kind) {
    JsonValue* to = Target();
    if (to != nullptr) to->kind = kind;
    return true;
  }
  bool Open(Kind kind) {
    if (depth_ == 0) {
      // Clearing here, not in the constructor, lets one handler read record after record.
      record_->Clear();
    } else {
      JsonValue* to = Target();
      if (to != nullptr) to->kind = kind;
    }
    // Raised only after Target has run, so that the list or object itself lands in its parent.
    ++depth_;
    return true;
  }

  JsonRecord* record_;
  JsonValue* field_ = nullptr;
  int depth_ = 0;
  std::string why_;
  size_t at_ = 0;
};

// The events of a list of records: those of the list itself, then each
// record's, handed on as it ends.
class ListEvents {
 public:
  // each is kept by reference and must outlive this object.
  ListEvents(JsonRecord* record, size_t count,
             const std::function<void(size_t)>& each)
      : record_(record), count_(count), each_(each) {}
  size_t handed() const { return handed_; }

  // A bare value directly in the list, as in [5], finds no record open; the false returned stops
  // the parse.
  bool null() { return InRecord() && inner_.null(); }
  bool boolean(bool v) { return InRecord() && inner_.boolean(v); }
  bool number_integer(Json::number_integer_t v) {
    return InRecord() && inner_.number_integer(v);
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return InRecord() && inner_.number_unsigned(v);
  }
  bool number_float(Json::number_float_t v, const std::string& s) {
    return InRecord() && inner_.number_float(v, s);
  }
  bool string(std::string& v) { return InRecord() && inner_.string(v); }
  bool binary(Json::binary_t& v) { return InRecord() && inner_.binary(v); }
  bool start_object(std::size_t n) {
    // handed_ rises only when a record closes, so the limit does not hinder objects nested in the
    // last record.
    if (!list_open_ || handed_ >= count_) return false;
    return inner_.start_object(n);
  }
  bool end_object() {
    if (!InRecord()) return false;
    inner_.end_object();
    if (inner_.depth() == 0) each_(handed_++);
    return true;
  }
  bool start_array(std::size_t n) {
    // The first bracket is the one ParseJsonRecordList adds; a later one is allowed only inside a
    // record.
    if (list_open_) return InRecord() && inner_.start_array(n);
    return list_open_ = true;
  }
  bool end_array() {
    if (InRecord()) return inner_.end_array();
    // No record is open, so this closes the outer list, which must have held exactly count_
    // records.
    return handed_ == count_;
  }
  bool key(std::string& k) { return InRecord() && inner_.key(k); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool InRecord() const { return inner_.depth() > 0; }

  JsonRecord* record_;
  // Initialised from record_, which must therefore stay declared before it.
  RecordEvents inner_{record_};
  size_t count_;
  const std::function<void(size_t)>& each_;
  bool list_open_ = false;
  size_t handed_ = 0;
};

}  // namespace

bool ParseJsonRecordList(std::string_view list, size_t count,
                         JsonRecord* record,
                         const std::function<void(size_t)>& each) {
  // The list's brackets around it, in memory each thread keeps.
  thread_local std::string text;
  // The buffer is read until the parse ends, so each must not call this function again on the same
  // thread.
  text.assign(1, '[');
  text.append(list);
  text += ']';
  ListEvents events(record, count, each);
  return Json::sax_parse(text.data(), text.data() + text.size(), &events) &&
         events.handed() == count;
}

const JsonValue* JsonRecord::Find(std::string_view name) const {
  // Backwards, so that the last field of a name is found first. Slots from used_ on belong to
  // earlier records.
  for (size_t i = used_; i > 0; --i)
    if (fields_[i - 1].first == name) return &fields_[i - 1].second;
  return nullptr;
}

JsonValue* JsonRecord::Set(std::string_view name) {
  if (used_ == fields_.size()) fields_.emplace_back();
  auto& [key, value] = fields_[used_++];
  key.assign(name);
  // integer and text are not reset and may hold an earlier record's value; read them only when
  // kind says so.
  value.kind = Kind::kNull;
  value.items.clear();
  return &value;
}

bool ParseJsonRecord(std::string_view text, JsonRecord* record,
                     std::string* why, size_t* at) {
  record->Clear();
  // The parser alone would accept a list or a plain value too. Leading blanks are refused as well.
  if (text.empty() || text.front() != '{') {
    *why = "not a JSON object";
    *at = 0;
    return false;
  }
  RecordEvents events(record);
  if (Json::sax_parse(text.data(), text.data() + text.size(), &events))
    return true;
  *why = events.why();
  *at = events.at();
  return false;
}

}  // namespace hinv::exchange
