// Reads a CSV or TSV with HomeBox's HB.* column names (HINV's own CSV is
// one) into an ImportSet: a row per item, names instead of numbers.
#include <map>

#include "exchange/csv.h"
#include "exchange/formats.h"
#include "exchange/import_set.h"
#include "household/import_rules.h"
#include "runtime/base/values.h"

namespace hinv::exchange {

namespace {

// Columns HomeBox writes that HINV has no field for; ignored, and listed.
bool Known(const std::string& name) {
  static const char* const kRead[] = {
      "HB.name",           "HB.location",      "HB.serial_number",
      "HB.purchase_price", "HB.purchase_time", "HB.sold_time",
      "HB.field.Owner",    "HB.field.Cover",
  };
  for (const char* k : kRead)
    if (name == k) return true;
  return false;
}

// Columns that carry nothing import needs but are not news either: HINV's
// own CSV writes them.
bool Derived(const std::string& name) {
  return name == "HB.import_ref" || name == "HB.insured" ||
         name == "HB.field.Policy";
}

// The last part of a location path "Home / Lounge", without the blanks
// around it.
std::string LastPathPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return rt::Trim(slash == std::string::npos ? path : path.substr(slash + 1));
}

class RowReader {
 public:
  RowReader(const CsvRecord& rec, const std::map<std::string, size_t>& columns,
            Problems* problems)
      : rec_(rec), columns_(columns), problems_(problems) {}
  bool bad() const { return bad_; }

  std::string Raw(const char* column) {
    auto it = columns_.find(column);
    if (it == columns_.end() || it->second >= rec_.fields.size()) return "";
    return rec_.fields[it->second];
  }
  std::string Text(const char* column) {
    std::string cp437;
    if (!StoredText(UnguardFormula(Raw(column)), &cp437))
      Fault(column, "a character HINV cannot store");
    return cp437;
  }
  int64_t Money(const char* column) {
    int64_t pence = 0;
    std::string raw = Raw(column);
    if (!ParseMoney(raw, &pence))
      Fault(column, "\"" + raw + "\" is not an amount such as 1299.99");
    return pence;
  }
  int32_t Date(const char* column) {
    int32_t day = 0;
    std::string raw = Raw(column);
    if (!ParseIsoDate(raw, &day))
      Fault(column, "\"" + raw + "\" is not a real date YYYY-MM-DD");
    return day;
  }
  void Fault(const std::string& column, const std::string& why) {
    problems_->Add(rec_.line, column, why);
    bad_ = true;
  }

 private:
  const CsvRecord& rec_;
  const std::map<std::string, size_t>& columns_;
  Problems* problems_;
  bool bad_ = false;
};

ItemRow ReadRow(const CsvRecord& rec,
                const std::map<std::string, size_t>& columns, size_t width,
                Problems* problems) {
  RowReader r(rec, columns, problems);
  ItemRow row;
  row.line = rec.line;
  if (rec.fields.size() != width)
    r.Fault("row", std::to_string(rec.fields.size()) +
                       " fields, the header has " + std::to_string(width));
  row.description = r.Text("HB.name");
  row.location = LastPathPart(r.Text("HB.location"));
  row.serial = r.Text("HB.serial_number");
  row.value = r.Money("HB.purchase_price");
  row.acquired = r.Date("HB.purchase_time");
  row.disposed = r.Date("HB.sold_time");
  row.owner = rt::Trim(r.Text("HB.field.Owner"));
  row.cover = rt::Trim(r.Text("HB.field.Cover"));
  if (row.owner.empty()) row.owner = household::kDefaultOwner;
  if (row.cover.empty()) row.cover = rt::Cp(household::kDefaultCover);
  row.bad = r.bad();
  return row;
}

}  // namespace

bool ReadCsvSet(const std::string& text, char separator, ImportSet* set,
                Problems* problems, std::vector<std::string>* ignored) {
  std::vector<CsvRecord> records;
  CsvProblem p;
  if (!ParseCsv(text, separator, &records, &p)) {
    problems->Add(p.line, "field " + std::to_string(p.field + 1), p.why);
    return false;
  }
  if (records.empty()) {
    problems->Add(1, "header", "the file is empty");
    return false;
  }
  std::map<std::string, size_t> columns;
  const std::vector<std::string>& head = records[0].fields;
  for (size_t i = 0; i < head.size(); ++i) {
    std::string name = rt::Trim(head[i]);
    columns.emplace(name, i);
    if (!Known(name) && !Derived(name)) ignored->push_back(name);
  }
  if (columns.count("HB.name") == 0) {
    problems->Add(records[0].line, "HB.name",
                  "no such column (a HomeBox item CSV has one)");
    return false;
  }
  for (size_t i = 1; i < records.size(); ++i)
    set->items.push_back(ReadRow(records[i], columns, head.size(), problems));
  return true;
}

}  // namespace hinv::exchange
