// Reads a CSV or TSV with HomeBox's HB.* column names (HINV's own CSV is
// one): a row per item, names instead of numbers, read as the rows come.
#include <array>
#include <string_view>

#include "exchange/csv.h"
#include "exchange/formats.h"
#include "exchange/import_set.h"
#include "household/import_rules.h"
#include "runtime/base/values.h"

namespace hinv::exchange {

namespace {

// The columns import reads, in the order of Column.
const char* const kRead[] = {
    "HB.name",          "HB.location",  "HB.serial_number", "HB.purchase_price",
    "HB.purchase_time", "HB.sold_time", "HB.field.Owner",   "HB.field.Cover",
};
enum Column {
  kName,
  kLocation,
  kSerial,
  kPrice,
  kBought,
  kSold,
  kOwner,
  kCover,
  kColumns
};
// Where each read column stands in a row; -1 when the file has none.
using Places = std::array<int, kColumns>;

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
  RowReader(const CsvRecord& rec, const Places& places, Problems* problems)
      : rec_(rec), places_(places), problems_(problems) {}
  bool bad() const { return bad_; }

  std::string_view Raw(Column c) const {
    const int at = places_[c];
    if (at < 0 || size_t(at) >= rec_.fields.size()) return "";
    return rec_.fields[size_t(at)];
  }
  std::string Text(Column c) {
    std::string cp437;
    if (!StoredText(UnguardFormula(std::string(Raw(c))), &cp437))
      Fault(c, "a character HINV cannot store");
    return cp437;
  }
  int64_t Money(Column c) {
    int64_t pence = 0;
    if (!ParseMoney(Raw(c), &pence))
      Fault(c,
            "\"" + std::string(Raw(c)) + "\" is not an amount such as 1299.99");
    return pence;
  }
  int32_t Date(Column c) {
    int32_t day = 0;
    if (!ParseIsoDate(Raw(c), &day))
      Fault(c, "\"" + std::string(Raw(c)) + "\" is not a real date YYYY-MM-DD");
    return day;
  }
  void Fault(Column c, const std::string& why) { Fault(kRead[c], why); }
  void Fault(const std::string& column, const std::string& why) {
    problems_->Add(rec_.line, column, why);
    bad_ = true;
  }

 private:
  const CsvRecord& rec_;
  const Places& places_;
  Problems* problems_;
  bool bad_ = false;
};

void ReadRow(const CsvRecord& rec, const Places& places, size_t width,
             Problems* problems, ItemRow* row) {
  RowReader r(rec, places, problems);
  *row = ItemRow();
  row->line = rec.line;
  if (rec.fields.size() != width)
    r.Fault("row", std::to_string(rec.fields.size()) +
                       " fields, the header has " + std::to_string(width));
  row->description = r.Text(kName);
  row->location = LastPathPart(r.Text(kLocation));
  row->serial = r.Text(kSerial);
  row->value = r.Money(kPrice);
  row->acquired = r.Date(kBought);
  row->disposed = r.Date(kSold);
  row->owner = rt::Trim(r.Text(kOwner));
  row->cover = rt::Trim(r.Text(kCover));
  if (row->owner.empty()) row->owner = household::kDefaultOwner;
  if (row->cover.empty()) row->cover = rt::Cp(household::kDefaultCover);
  row->bad = r.bad();
}

class CsvReader : public ImportReader {
 public:
  CsvReader(std::string_view text, char separator,
            std::vector<std::string>* ignored)
      : text_(text), separator_(separator), ignored_(ignored) {}

  // The header: the first record.
  bool Open(ImportSet*, Problems* problems) override {
    bool read = false;
    CsvProblem p;
    if (!ReadCsv(
            text_, separator_,
            [&](const CsvRecord& head) {
              read = true;
              header_line_ = head.line;
              width_ = head.fields.size();
              places_.fill(-1);
              for (size_t i = 0; i < head.fields.size(); ++i) {
                const std::string name = rt::Trim(head.fields[i]);
                bool known = Derived(name);
                for (int c = 0; c < kColumns; ++c) {
                  if (name != kRead[c]) continue;
                  known = true;
                  if (places_[c] < 0) places_[c] = int(i);
                }
                if (!known) ignored_->push_back(name);
              }
              return false;
            },
            &p)) {
      problems->Add(p.line, "field " + std::to_string(p.field + 1), p.why);
      return false;
    }
    if (!read) {
      problems->Add(1, "header", "the file is empty");
      return false;
    }
    if (places_[kName] < 0) {
      problems->Add(header_line_, "HB.name",
                    "no such column (a HomeBox item CSV has one)");
      return false;
    }
    return true;
  }

  bool ReadItems(const ItemSink& each, Problems* problems,
                 rt::Status* status) override {
    bool header = true;
    ItemRow row;
    CsvProblem p;
    if (ReadCsv(
            text_, separator_,
            [&](const CsvRecord& rec) {
              if (header) return !(header = false);
              ReadRow(rec, places_, width_, problems, &row);
              *status = each(row);
              return status->ok();
            },
            &p))
      return true;
    problems->Clear();
    problems->Add(p.line, "field " + std::to_string(p.field + 1), p.why);
    return false;
  }

 private:
  std::string_view text_;
  char separator_;
  std::vector<std::string>* ignored_;
  Places places_;
  size_t width_ = 0;
  int header_line_ = 1;
};

}  // namespace

std::unique_ptr<ImportReader> CsvImportReader(
    std::string_view text, char separator, std::vector<std::string>* ignored) {
  return std::make_unique<CsvReader>(text, separator, ignored);
}

}  // namespace hinv::exchange
