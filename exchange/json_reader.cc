// Reads HINV's own JSON into an ImportSet, with the line each record
// begins on, so that a bad field is reported where it stands.
#include <cstring>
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

// Where things stand in the text: the line of each top-level key, and of
// each record (an object in a top-level list) under its list's name.
struct Lines {
  std::map<std::string, int> keys;
  std::map<std::string, std::vector<int>> records;
};

// A SAX pass over the text that builds nothing, only notes Lines.
class LineFinder {
 public:
  LineFinder(const int* line, Lines* lines) : line_(line), lines_(lines) {}
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) {
    if (depth_ == 2) lines_->records[key_].push_back(*line_);
    ++depth_;
    return true;
  }
  bool key(std::string& k) {
    if (depth_ == 1) {
      key_ = k;
      lines_->keys[k] = *line_;
    }
    return true;
  }
  bool end_object() { return --depth_, true; }
  bool start_array(std::size_t) { return ++depth_, true; }
  bool end_array() { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception&) {
    return false;
  }

 private:
  const int* line_;
  Lines* lines_;
  int depth_ = 0;
  std::string key_;
};

// Parses text into *out and notes where its keys and records stand.
bool Parse(const std::string& text, Json* out, Problems* problems,
           Lines* lines) {
  try {
    *out = Json::parse(text);
  } catch (const Json::parse_error& e) {
    std::string why = e.what();
    size_t colon = why.rfind(": ");
    problems->Add(LineAt(text, e.byte > 0 ? e.byte - 1 : 0), "JSON",
                  colon == std::string::npos ? why : why.substr(colon + 2));
    return false;
  }
  int line = 1;
  LineCountingIterator first{text.data(), &line};
  LineCountingIterator last{text.data() + text.size(), &line};
  LineFinder finder(&line, lines);
  Json::sax_parse(first, last, &finder);
  return true;
}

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

}  // namespace

bool ReadJsonSet(const std::string& text, ImportSet* set, Problems* problems) {
  Json doc;
  Lines lines;
  if (!Parse(text, &doc, problems, &lines)) return false;
  std::map<std::string, int>& key_lines = lines.keys;
  if (!doc.is_object() || !doc.contains("format") ||
      doc["format"] != kJsonFormat) {
    problems->Add(key_lines.count("format") ? key_lines["format"] : 1, "format",
                  "not a HINV export (\"format\": \"hinv\")");
    return false;
  }
  if (!doc.contains("version") || doc["version"] != kJsonVersion) {
    problems->Add(key_lines.count("version") ? key_lines["version"] : 1,
                  "version",
                  (doc.contains("version") ? doc["version"].dump() : "none") +
                      " is not a version this HINV reads (1)");
    return false;
  }
  const char* lists[] = {"locations", "owners",   "cover_types",
                         "insurers",  "policies", "items"};
  for (const char* name : lists) {
    if (doc.contains(name) && !doc[name].is_array()) {
      problems->Add(key_lines[name], name, "not a list");
      return false;
    }
  }
  static const Json kEmpty = Json::array();
  auto list = [&](const char* name) -> const Json& {
    return doc.contains(name) ? doc[name] : kEmpty;
  };
  int* refused = &set->refused_records;
  auto at = [&](const char* name) -> const std::vector<int>& {
    return lines.records[name];
  };
  ReadNamed(list("locations"), at("locations"), "name", 25, &set->locations,
            problems, refused);
  ReadNamed(list("owners"), at("owners"), "name", 20, &set->owners, problems,
            refused);
  ReadNamed(list("cover_types"), at("cover_types"), "description", 20,
            &set->covers, problems, refused);
  ReadInsurers(list("insurers"), at("insurers"), &set->insurers, problems,
               refused);
  ReadPolicies(list("policies"), at("policies"), &set->policies, problems,
               refused);
  ReadItems(list("items"), at("items"), &set->items, problems);
  return true;
}

}  // namespace hinv::exchange
