// Reads HINV's own JSON into an ImportSet, with the line each record
// begins on, so that a bad field is reported where it stands.
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "exchange/export.h"
#include "exchange/formats.h"
#include "exchange/import_set.h"

namespace hinv::exchange {

namespace {

using Json = nlohmann::json;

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

int LineAt(const std::string& text, size_t byte) {
  int line = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

// The lines of the top-level keys.
using KeyLines = std::map<std::string, int>;

// Builds the document from the parser's events, except that each record
// (an object in a top-level list) is handed to the sink with its line as
// soon as it is whole and not kept: a million items never stand in memory
// as one tree. Everything else (the header) is kept in root().
class RecordStream {
 public:
  using Sink =
      std::function<void(const std::string& list, Json&& record, int line)>;
  RecordStream(const int* line, KeyLines* key_lines, Sink sink)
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
      sink_(list_, std::move(list.back()), record_line_);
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
  // Inside a top-level list, where records stand.
  bool InList() const { return stack_.size() == 2 && stack_[1]->is_array(); }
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

// Reads the fields of one record, noting each bad one.
class Fields {
 public:
  Fields(const Json& j, int line, Problems* problems)
      : j_(j), problems_(problems), line_(line) {}
  int line() const { return line_; }
  bool bad() const { return bad_; }

  std::string Text(const char* key, size_t width) {
    const Json* v = Find(key);
    if (v == nullptr) return "";
    if (!v->is_string()) return Fault(key, "not a text"), "";
    std::string cp437;
    if (!StoredText(v->get<std::string>(), &cp437))
      return Fault(key, "a character HINV cannot store"), "";
    if (width != 0 && cp437.size() > width)
      Fault(key, std::to_string(cp437.size()) + " characters, at most " +
                     std::to_string(width));
    return cp437;
  }
  int Number(const char* key, int low, int high) {
    const Json* v = Find(key);
    if (v == nullptr) return 0;
    if (!v->is_number_integer() || v->get<int64_t>() < low ||
        v->get<int64_t>() > high)
      return Fault(key, "not a whole number from " + std::to_string(low) +
                            " to " + std::to_string(high)),
             0;
    return int(v->get<int64_t>());
  }
  int64_t Money(const char* key) {
    int64_t pence = 0;
    const Json* v = Find(key);
    if (v == nullptr) return 0;
    if (!v->is_string() || !ParseMoney(v->get<std::string>(), &pence))
      Fault(key, "not an amount such as \"1299.99\"");
    return pence;
  }
  int32_t Date(const char* key) {
    int32_t day = 0;
    const Json* v = Find(key);
    if (v == nullptr || v->is_null()) return 0;
    if (!v->is_string() || !ParseIsoDate(v->get<std::string>(), &day))
      Fault(key, "not a real date YYYY-MM-DD");
    return day;
  }
  int32_t Time(const char* key) {
    int32_t t = 0;
    const Json* v = Find(key);
    if (v == nullptr || v->is_null()) return 0;
    if (!v->is_string() || !ParseIsoTime(v->get<std::string>(), &t))
      Fault(key, "not a time HH:MM:SS");
    return t;
  }
  void Fault(const std::string& key, const std::string& why) {
    problems_->Add(line_, key, why);
    bad_ = true;
  }

 private:
  const Json* Find(const char* key) {
    if (!j_.is_object()) {
      if (!bad_) Fault("record", "not a JSON object");
      return nullptr;
    }
    auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }

  const Json& j_;
  Problems* problems_;
  int line_;
  bool bad_ = false;
};

void ReadNamed(const Json& list, const std::vector<int>& lines,
               const char* name_key, size_t width, std::vector<NamedRow>* out,
               Problems* problems, int* refused) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& j = list[i];
    Fields f(j, i < lines.size() ? lines[i] : 0, problems);
    NamedRow r;
    r.line = f.line();
    r.number = f.Number("number", 1, 255);
    r.name = f.Text(name_key, width);
    if (!f.bad()) out->push_back(r);
    *refused += f.bad();
  }
}

void ReadInsurers(const Json& list, const std::vector<int>& lines,
                  std::vector<InsurerRow>* out, Problems* problems,
                  int* refused) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& j = list[i];
    Fields f(j, i < lines.size() ? lines[i] : 0, problems);
    InsurerRow r;
    r.line = f.line();
    r.number = f.Number("number", 1, 255);
    r.name = f.Text("name", 40);
    r.contact = f.Text("contact", 30);
    r.phone = f.Text("phone", 15);
    const Json* address =
        j.is_object() && j.contains("address") ? &j["address"] : nullptr;
    if (address != nullptr && (!address->is_array() || address->size() > 7)) {
      f.Fault("address", "not a list of at most 7 lines");
    } else if (address != nullptr) {
      for (size_t k = 0; k < address->size(); ++k) {
        Json line = {{"line", (*address)[k]}};
        Fields lf(line, f.line(), problems);
        r.address[k] = lf.Text("line", 30);
        if (lf.bad()) f.Fault("address", "line " + std::to_string(k + 1));
      }
    }
    if (!f.bad()) out->push_back(r);
    *refused += f.bad();
  }
}

void ReadPolicies(const Json& list, const std::vector<int>& lines,
                  std::vector<PolicyRow>* out, Problems* problems,
                  int* refused) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& j = list[i];
    Fields f(j, i < lines.size() ? lines[i] : 0, problems);
    PolicyRow r;
    r.line = f.line();
    r.insurer = f.Number("insurer", 1, 255);
    r.number = f.Text("policy_number", 12);
    r.cover = f.Number("cover_type", 1, 255);
    r.extent = f.Money("sum_insured");
    r.excess = f.Money("excess");
    if (r.extent > 999999999) f.Fault("sum_insured", "more than 9999999.99");
    if (r.excess > 999999) f.Fault("excess", "more than 9999.99");
    r.start = f.Date("start");
    r.end = f.Date("end");
    r.reminder = f.Date("reminder");
    if (!f.bad()) out->push_back(r);
    *refused += f.bad();
  }
}

void ReadItems(const Json& list, const std::vector<int>& lines,
               std::vector<ItemRow>* out, Problems* problems) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& j = list[i];
    Fields f(j, i < lines.size() ? lines[i] : 0, problems);
    ItemRow r;
    r.line = f.line();
    r.description = f.Text("description", 0);
    r.location_no = f.Number("location", 0, 255);
    r.location = f.Text("location_name", 0);
    r.owner_no = f.Number("owner", 0, 255);
    r.owner = f.Text("owner_name", 0);
    r.cover_no = f.Number("cover_type", 0, 255);
    r.cover = f.Text("cover_type_name", 0);
    r.value = f.Money("value");
    r.serial = f.Text("serial_number", 0);
    r.acquired = f.Date("acquired");
    r.disposed = f.Date("disposed");
    r.stamped = true;
    r.updated = f.Date("updated");
    r.time = f.Time("update_time");
    r.bad = f.bad();
    out->push_back(r);
  }
}

// The records of one list, read in batches of kBatch.
struct Batch {
  Json records = Json::array();
  std::vector<int> lines;
};
constexpr size_t kBatch = 4096;

void ReadBatch(const std::string& name, Batch* b, ImportSet* set,
               Problems* problems) {
  int* refused = &set->refused_records;
  if (name == "locations")
    ReadNamed(b->records, b->lines, "name", 25, &set->locations, problems,
              refused);
  else if (name == "owners")
    ReadNamed(b->records, b->lines, "name", 20, &set->owners, problems,
              refused);
  else if (name == "cover_types")
    ReadNamed(b->records, b->lines, "description", 20, &set->covers, problems,
              refused);
  else if (name == "insurers")
    ReadInsurers(b->records, b->lines, &set->insurers, problems, refused);
  else if (name == "policies")
    ReadPolicies(b->records, b->lines, &set->policies, problems, refused);
  else if (name == "items")
    ReadItems(b->records, b->lines, &set->items, problems);
  *b = Batch();
}

}  // namespace

bool ReadJsonSet(const std::string& text, ImportSet* set, Problems* problems) {
  static const char* const kLists[] = {"locations", "owners",   "cover_types",
                                       "insurers",  "policies", "items"};
  // Records are read as they come; their problems count only once the
  // header has shown the file to be one this program reads.
  Problems record_problems = problems->Empty();
  std::map<std::string, Batch> batches;
  int line = 1;
  KeyLines key_lines;
  RecordStream stream(&line, &key_lines,
                      [&](const std::string& list, Json&& record, int at) {
                        Batch& b = batches[list];
                        b.records.push_back(std::move(record));
                        b.lines.push_back(at);
                        if (b.records.size() >= kBatch)
                          ReadBatch(list, &b, set, &record_problems);
                      });
  LineCountingIterator first{text.data(), &line};
  LineCountingIterator last{text.data() + text.size(), &line};
  if (!Json::sax_parse(first, last, &stream)) {
    std::string why = stream.error();
    size_t colon = why.rfind(": ");
    problems->Add(
        LineAt(text, stream.error_byte() > 0 ? stream.error_byte() - 1 : 0),
        "JSON", colon == std::string::npos ? why : why.substr(colon + 2));
    return false;
  }
  const Json& doc = stream.root();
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
  for (const char* name : kLists)
    if (batches.count(name))
      ReadBatch(name, &batches[name], set, &record_problems);
  problems->Append(record_problems);
  return true;
}

}  // namespace hinv::exchange
