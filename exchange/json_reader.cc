// Reads HINV's own JSON, with the line each record begins on, so that a bad
// field is reported where it stands. The document is cut into its records
// and the rest (json_split.h); the rest (the header) is read first, then the
// reference records, then the items, parsed on several threads in batches
// and handed on in the order of the file.
#include <algorithm>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "exchange/export.h"
#include "exchange/formats.h"
#include "exchange/import_set.h"
#include "exchange/json_records.h"
#include "exchange/json_split.h"
#include "exchange/row_batches.h"

namespace hinv::exchange {

namespace {

using Json = nlohmann::json;
using Kind = JsonValue::Kind;

// A character iterator that counts the line breaks it steps over.
struct LineCountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p;
  int* line;
  reference operator*() const { return *p; }
  LineCountingIterator& operator++() {
    if (*p == '\n') ++*line;
    ++p;
    return *this;
  }
  LineCountingIterator operator++(int) {
    LineCountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const LineCountingIterator& o) const { return p == o.p; }
  bool operator!=(const LineCountingIterator& o) const { return p != o.p; }
};

int LineAt(std::string_view text, size_t byte) {
  byte = std::min(byte, text.size());
  return 1 + int(std::count(text.begin(), text.begin() + long(byte), '\n'));
}

// The part of the library's complaint after its position.
std::string Complaint(const std::string& what) {
  size_t colon = what.rfind(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// The lines of the top-level keys.
using KeyLines = std::map<std::string, int>;

// Builds the skeleton's document from the parser's events, except that each
// record (an object in a list of the top-level object: in the skeleton an
// empty stand-in) is handed to the sink with its line and not kept.
class SkeletonEvents {
 public:
  using Sink = std::function<void(const std::string& list, int line)>;
  SkeletonEvents(const int* line, KeyLines* key_lines, Sink sink)
      : line_(line), key_lines_(key_lines), sink_(std::move(sink)) {}
  Json& root() { return root_; }
  size_t error_byte() const { return error_byte_; }
  const std::string& error() const { return error_; }

  bool null() { return Place(nullptr), true; }
  bool boolean(bool v) { return Place(v), true; }
  bool number_integer(Json::number_integer_t v) { return Place(v), true; }
  bool number_unsigned(Json::number_unsigned_t v) { return Place(v), true; }
  bool number_float(Json::number_float_t v, const std::string&) {
    return Place(v), true;
  }
  bool string(std::string& v) { return Place(std::move(v)), true; }
  bool binary(Json::binary_t& v) { return Place(Json::binary(v)), true; }
  bool start_object(std::size_t) {
    if (InList()) record_line_ = *line_;
    stack_.push_back(Place(Json::object()));
    return true;
  }
  bool key(std::string& k) {
    if (stack_.size() == 1) {
      list_ = k;
      (*key_lines_)[k] = *line_;
    }
    element_ = &(*stack_.back())[k];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    if (InList()) {
      Json& list = *stack_.back();
      sink_(list_, record_line_);
      list.erase(list.size() - 1);
    }
    return true;
  }
  bool start_array(std::size_t) {
    stack_.push_back(Place(Json::array()));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t byte, const std::string&,
                   const nlohmann::detail::exception& e) {
    error_byte_ = byte;
    error_ = e.what();
    return false;
  }

 private:
  // Inside a list of the top-level object, where records stand.
  bool InList() const {
    return stack_.size() == 2 && stack_[0]->is_object() &&
           stack_[1]->is_array();
  }
  Json* Place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* back = stack_.back();
    if (back->is_array()) {
      back->push_back(std::move(v));
      return &back->back();
    }
    *element_ = std::move(v);
    return element_;
  }

  const int* line_;
  KeyLines* key_lines_;
  Sink sink_;
  Json root_;
  std::vector<Json*> stack_;
  Json* element_ = nullptr;
  std::string list_;
  int record_line_ = 0;
  size_t error_byte_ = 0;
  std::string error_;
};

// A text value in code page 437, at most width bytes (0: any); false with
// *why when it is not one.
bool TextValue(const JsonValue& v, size_t width, std::string* cp437,
               std::string* why) {
  cp437->clear();
  if (v.kind != Kind::kString) return *why = "not a text", false;
  if (!StoredText(v.text, cp437))
    return cp437->clear(), *why = "a character HINV cannot store", false;
  if (width != 0 && cp437->size() > width) {
    *why = std::to_string(cp437->size()) + " characters, at most " +
           std::to_string(width);
    return false;
  }
  return true;
}

// Reads the fields of one record, noting each bad one.
class Fields {
 public:
  Fields(const JsonRecord& r, int line, Problems* problems)
      : r_(r), problems_(problems), line_(line) {}
  int line() const { return line_; }
  bool bad() const { return bad_; }

  std::string Text(const char* key, size_t width) {
    std::string cp437;
    TextInto(key, width, &cp437);
    return cp437;
  }
  // The same into *cp437, whose memory is used again.
  void TextInto(const char* key, size_t width, std::string* cp437) {
    const JsonValue* v = r_.Find(key);
    std::string why;
    if (v == nullptr)
      cp437->clear();
    else if (!TextValue(*v, width, cp437, &why))
      Fault(key, why);
  }
  int64_t Number(const char* key, int64_t low, int64_t high) {
    const JsonValue* v = r_.Find(key);
    if (v == nullptr) return 0;
    if (v->kind != Kind::kInteger || v->integer < low || v->integer > high)
      return Fault(key, "not a whole number from " + std::to_string(low) +
                            " to " + std::to_string(high)),
             0;
    return v->integer;
  }
  int64_t Money(const char* key) {
    int64_t pence = 0;
    const JsonValue* v = r_.Find(key);
    if (v == nullptr) return 0;
    if (v->kind != Kind::kString || !ParseMoney(v->text, &pence))
      Fault(key, "not an amount such as \"1299.99\"");
    return pence;
  }
  int32_t Date(const char* key) {
    int32_t day = 0;
    const JsonValue* v = r_.Find(key);
    if (v == nullptr || v->kind == Kind::kNull) return 0;
    if (v->kind != Kind::kString || !ParseIsoDate(v->text, &day))
      Fault(key, "not a real date YYYY-MM-DD");
    return day;
  }
  int32_t Time(const char* key) {
    int32_t t = 0;
    const JsonValue* v = r_.Find(key);
    if (v == nullptr || v->kind == Kind::kNull) return 0;
    if (v->kind != Kind::kString || !ParseIsoTime(v->text, &t))
      Fault(key, "not a time HH:MM:SS");
    return t;
  }
  const JsonValue* Find(const char* key) const { return r_.Find(key); }
  void Fault(const std::string& key, const std::string& why) {
    problems_->Add(line_, key, why);
    bad_ = true;
  }

 private:
  const JsonRecord& r_;
  Problems* problems_;
  int line_;
  bool bad_ = false;
};

// The record number an export gave the record (exports before record
// numbers have none: 0). Numbers near the top of the engine's counter are
// refused: the numbers given after them would run out.
uint32_t RecordNumber(Fields& f) {
  return uint32_t(f.Number("record", 1, 0x7FFFFFFF));
}

void ReadNamed(Fields& f, const char* name_key, size_t width,
               std::vector<NamedRow>* out) {
  NamedRow r;
  r.line = f.line();
  r.record = RecordNumber(f);
  r.number = int(f.Number("number", 1, 255));
  r.name = f.Text(name_key, width);
  if (!f.bad()) out->push_back(r);
}

void ReadInsurer(Fields& f, std::vector<InsurerRow>* out) {
  InsurerRow r;
  r.line = f.line();
  r.record = RecordNumber(f);
  r.number = int(f.Number("number", 1, 255));
  r.name = f.Text("name", 40);
  r.contact = f.Text("contact", 30);
  r.phone = f.Text("phone", 15);
  const JsonValue* address = f.Find("address");
  if (address != nullptr &&
      (address->kind != Kind::kList || address->items.size() > 7)) {
    f.Fault("address", "not a list of at most 7 lines");
  } else if (address != nullptr) {
    for (size_t k = 0; k < address->items.size(); ++k) {
      std::string why;
      if (!TextValue(address->items[k], 30, &r.address[k], &why))
        f.Fault("address", "line " + std::to_string(k + 1) + ": " + why);
    }
  }
  if (!f.bad()) out->push_back(r);
}

void ReadPolicy(Fields& f, std::vector<PolicyRow>* out) {
  PolicyRow r;
  r.line = f.line();
  r.record = RecordNumber(f);
  r.insurer = int(f.Number("insurer", 1, 255));
  r.number = f.Text("policy_number", 12);
  r.cover = int(f.Number("cover_type", 1, 255));
  r.extent = f.Money("sum_insured");
  r.excess = f.Money("excess");
  if (r.extent > 999999999) f.Fault("sum_insured", "more than 9999999.99");
  if (r.excess > 999999) f.Fault("excess", "more than 9999.99");
  r.start = f.Date("start");
  r.end = f.Date("end");
  r.reminder = f.Date("reminder");
  if (!f.bad()) out->push_back(r);
}

void ReadItem(Fields& f, ItemRow* r) {
  r->line = f.line();
  r->record = RecordNumber(f);
  f.TextInto("description", 0, &r->description);
  r->location_no = int(f.Number("location", 0, 255));
  f.TextInto("location_name", 0, &r->location);
  r->owner_no = int(f.Number("owner", 0, 255));
  f.TextInto("owner_name", 0, &r->owner);
  r->cover_no = int(f.Number("cover_type", 0, 255));
  f.TextInto("cover_type_name", 0, &r->cover);
  r->value = f.Money("value");
  f.TextInto("serial_number", 0, &r->serial);
  r->acquired = f.Date("acquired");
  r->disposed = f.Date("disposed");
  r->stamped = true;
  r->updated = f.Date("updated");
  r->time = f.Time("update_time");
  const JsonValue* evidence = f.Find("evidence");
  r->evidence = evidence != nullptr && evidence->kind == Kind::kList
                    ? int(evidence->items.size())
                    : 0;
  r->bad = f.bad();
}

const char* const kLists[] = {"locations", "owners",   "cover_types",
                              "insurers",  "policies", "items"};
constexpr int kItems = 5;

// Item records parsed apart, kBatch at a time.
constexpr size_t kBatch = 4096;

class JsonReader : public ImportReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool Open(ImportSet* set, Problems* problems) override;
  bool ReadItems(const RowPreparer& prepare, const ItemSink& each,
                 Problems* problems, rt::Status* status) override;
  size_t ItemsAtMost() const override { return lists_[kItems].size(); }

 private:
  std::string_view RecordText(size_t index) const {
    const JsonRecordSpan& s = split_.records[index];
    return text_.substr(s.begin, s.end - s.begin);
  }
  // Parses the record; false (with the problem, the only one kept) when it
  // is not well-formed.
  bool Parse(size_t index, JsonRecord* record, int* line,
             std::string* why) const;
  void ReadBatch(size_t first, size_t last, ItemBatch* batch) const;

  std::string_view text_;
  JsonSplit split_;
  std::vector<size_t> lists_[6];  // the records of each list, by index
};

bool JsonReader::Parse(size_t index, JsonRecord* record, int* line,
                       std::string* why) const {
  size_t at = 0;
  const std::string_view text = RecordText(index);
  if (ParseJsonRecord(text, record, why, &at)) return true;
  *line =
      split_.records[index].line +
      int(std::count(
          text.begin(),
          text.begin() + long(std::min(at ? at - 1 : 0, text.size())), '\n'));
  *why = Complaint(*why);
  return false;
}

bool JsonReader::Open(ImportSet* set, Problems* problems) {
  SplitJsonRecords(text_, &split_);
  // Records are sorted into their lists as the skeleton meets them.
  int line = 1;
  KeyLines key_lines;
  size_t next = 0;
  bool counted = true;
  SkeletonEvents events(&line, &key_lines, [&](const std::string& list, int) {
    if (next >= split_.records.size()) {
      counted = false;
      return;
    }
    for (int k = 0; k < 6; ++k)
      if (list == kLists[k]) lists_[k].push_back(next);
    ++next;
  });
  const std::string& skeleton = split_.skeleton;
  LineCountingIterator first{skeleton.data(), &line};
  LineCountingIterator last{skeleton.data() + skeleton.size(), &line};
  if (!Json::sax_parse(first, last, &events)) {
    problems->Add(
        LineAt(skeleton, events.error_byte() > 0 ? events.error_byte() - 1 : 0),
        "JSON", Complaint(events.error()));
    return false;
  }
  if (!counted || next != split_.records.size()) {
    problems->Add(1, "JSON", "the records could not be told apart");
    return false;
  }
  const Json& doc = events.root();
  auto line_of = [&](const char* key) {
    return key_lines.count(key) ? key_lines[key] : 1;
  };
  if (!doc.is_object() || !doc.contains("format") ||
      doc["format"] != kJsonFormat) {
    problems->Add(line_of("format"), "format",
                  "not a HINV export (\"format\": \"hinv\")");
    return false;
  }
  if (!doc.contains("version") || doc["version"] != kJsonVersion) {
    problems->Add(line_of("version"), "version",
                  (doc.contains("version") ? doc["version"].dump() : "none") +
                      " is not a version this HINV reads (1)");
    return false;
  }
  for (const char* name : kLists) {
    // Records were taken out as they came; what is left is not one.
    if (doc.contains(name) && (!doc[name].is_array() || !doc[name].empty())) {
      problems->Add(line_of(name), name, "not a list of JSON objects");
      return false;
    }
  }
  // The reference records: few, read here.
  JsonRecord record;
  Problems read = problems->Empty();
  for (int k = 0; k < kItems; ++k) {
    for (size_t index : lists_[k]) {
      int bad_line = 0;
      std::string why;
      if (!Parse(index, &record, &bad_line, &why)) {
        problems->Add(bad_line, "JSON", why);
        return false;
      }
      Fields f(record, split_.records[index].line, &read);
      if (k == 0) ReadNamed(f, "name", 25, &set->locations);
      if (k == 1) ReadNamed(f, "name", 20, &set->owners);
      if (k == 2) ReadNamed(f, "description", 20, &set->covers);
      if (k == 3) ReadInsurer(f, &set->insurers);
      if (k == 4) ReadPolicy(f, &set->policies);
      set->refused_records += f.bad();
    }
  }
  problems->Append(read);
  return true;
}

void JsonReader::ReadBatch(size_t first, size_t last, ItemBatch* batch) const {
  JsonRecord record;
  // Most often all the batch's records stand one after another in the item
  // list, and are read with one parser. When that fails, it is read again
  // record by record, which finds which record and why.
  if (last > first) {
    const JsonRecordSpan& from = split_.records[lists_[kItems][first]];
    const JsonRecordSpan& to = split_.records[lists_[kItems][last - 1]];
    if (ParseJsonRecordList(
            text_.substr(from.begin, to.end - from.begin), last - first,
            &record, [&](size_t k) {
              Fields f(record, split_.records[lists_[kItems][first + k]].line,
                       &batch->problems);
              ReadItem(f, batch->Next());
            }))
      return;
    batch->used = 0;
    batch->problems.Clear();
  }
  for (size_t i = first; i < last; ++i) {
    const size_t index = lists_[kItems][i];
    if (!Parse(index, &record, &batch->broken_line, &batch->broken_why)) {
      batch->broken = true;
      batch->broken_column = "JSON";
      return;
    }
    Fields f(record, split_.records[index].line, &batch->problems);
    ReadItem(f, batch->Next());
  }
}

bool JsonReader::ReadItems(const RowPreparer& prepare, const ItemSink& each,
                           Problems* problems, rt::Status* status) {
  const size_t items = lists_[kItems].size();
  return HandOnInOrder((items + kBatch - 1) / kBatch,
                       [&](size_t b, ItemBatch* batch) {
                         ReadBatch(b * kBatch,
                                   std::min(items, (b + 1) * kBatch), batch);
                       },
                       prepare, each, problems, status);
}

}  // namespace

std::unique_ptr<ImportReader> JsonImportReader(std::string_view text) {
  return std::make_unique<JsonReader>(text);
}

}  // namespace hinv::exchange
