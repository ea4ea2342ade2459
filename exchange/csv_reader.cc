// Reads a CSV or TSV with HomeBox's HB.* column names (HINV's own CSV is
// one): a row per item, names instead of numbers, read as the rows come.
#include <algorithm>
#include <array>
#include <string_view>

#include "exchange/csv.h"
#include "exchange/formats.h"
#include "exchange/import_set.h"
#include "exchange/row_batches.h"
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

// The view without the blanks at its ends, as rt::Trim.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The last part of a location path "Home / Lounge", without the blanks
// around it.
std::string_view LastPathPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return Trimmed(slash == std::string_view::npos ? path
                                                 : path.substr(slash + 1));
}

// Reads the fields of one record into a row whose strings keep their
// memory from one row to the next.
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
  // The text in code page 437, into *cp437.
  void Text(Column c, std::string* cp437) {
    if (!StoredText(Unguarded(Raw(c)), cp437)) {
      cp437->clear();
      Fault(c, "a character HINV cannot store");
    }
  }
  // The same, then cut to part(text).
  void TextPart(Column c, std::string_view (*part)(std::string_view),
                std::string* scratch, std::string* cp437) {
    Text(c, scratch);
    cp437->assign(part(*scratch));
  }
  int64_t Money(Column c) {
    int64_t pence = 0;
    if (!ParseMoney(Raw(c), &pence))
      Fault(c, Quoted(c) + " is not an amount such as 1299.99");
    return pence;
  }
  int32_t Date(Column c) {
    int32_t day = 0;
    if (!ParseIsoDate(Raw(c), &day))
      Fault(c, Quoted(c) + " is not a real date YYYY-MM-DD");
    return day;
  }
  // The cell as it stands, in double quotes.
  std::string Quoted(Column c) const {
    std::string quoted(1, '"');
    quoted.append(Raw(c));
    quoted += '"';
    return quoted;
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
             Problems* problems, std::string* scratch, ItemRow* row) {
  RowReader r(rec, places, problems);
  row->line = rec.line;
  if (rec.fields.size() != width)
    r.Fault("row", std::to_string(rec.fields.size()) +
                       " fields, the header has " + std::to_string(width));
  r.Text(kName, &row->description);
  r.TextPart(kLocation, LastPathPart, scratch, &row->location);
  r.Text(kSerial, &row->serial);
  row->value = r.Money(kPrice);
  row->acquired = r.Date(kBought);
  row->disposed = r.Date(kSold);
  r.TextPart(kOwner, Trimmed, scratch, &row->owner);
  r.TextPart(kCover, Trimmed, scratch, &row->cover);
  if (row->owner.empty()) row->owner = household::kDefaultOwner;
  if (row->cover.empty()) row->cover = rt::Cp(household::kDefaultCover);
  // What a CSV does not carry.
  row->location_no = row->owner_no = row->cover_no = 0;
  row->record = 0;
  row->stamped = false;
  row->updated = row->time = 0;
  row->evidence = 0;
  row->bad = r.bad();
}

// The rows are read in parts of about this size, on several threads.
constexpr size_t kPartBytes = size_t{1} << 20;

class CsvReader : public ImportReader {
 public:
  CsvReader(std::string_view text, char separator,
            std::vector<std::string>* ignored)
      : text_(text), separator_(separator), ignored_(ignored) {}

  // The header: the first record.
  bool Open(ImportSet*, Problems* problems) override {
    bool read = false;
    CsvProblem p;
    const size_t bom = text_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (!ReadCsvPart(
            text_, {bom, text_.size(), 1}, separator_,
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
            &p, &rows_)) {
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
    parts_ = CutCsv(text_, rows_, kPartBytes);
    // A row begins on a line of its own.
    const CsvPart& last = parts_.back();
    rows_at_most_ = size_t(last.line - rows_.line) + 1 +
                    size_t(std::count(text_.begin() + long(last.begin),
                                      text_.begin() + long(last.end), '\n'));
    return true;
  }
  size_t ItemsAtMost() const override { return rows_at_most_; }

  // The rows after the header, cut into parts read apart; a part that
  // cannot be read ends the reading where a reading from the start would.
  bool ReadItems(const RowPreparer& prepare, const ItemSink& each,
                 Problems* problems, rt::Status* status) override {
    const std::vector<CsvPart>& parts = parts_;
    return HandOnInOrder(
        parts.size(),
        [&](size_t k, ItemBatch* batch) {
          CsvProblem p;
          std::string scratch;
          if (ReadCsvPart(
                  text_, parts[k], separator_,
                  [&](const CsvRecord& rec) {
                    ReadRow(rec, places_, width_, &batch->problems, &scratch,
                            batch->Next());
                    return true;
                  },
                  &p))
            return;
          batch->broken = true;
          batch->broken_line = p.line;
          batch->broken_column = "field " + std::to_string(p.field + 1);
          batch->broken_why = p.why;
        },
        prepare, each, problems, status);
  }

 private:
  std::string_view text_;
  char separator_;
  std::vector<std::string>* ignored_;
  Places places_;
  size_t width_ = 0;
  int header_line_ = 1;
  CsvPart rows_;                // the text after the header
  std::vector<CsvPart> parts_;  // rows_, cut to be read apart
  size_t rows_at_most_ = 0;
};

}  // namespace

std::unique_ptr<ImportReader> CsvImportReader(
    std::string_view text, char separator, std::vector<std::string>* ignored) {
  return std::make_unique<CsvReader>(text, separator, ignored);
}

}  // namespace hinv::exchange
