// What an import file holds, read but not yet checked against a folder:
// the rows of each kind with the line each began on. Text is code page 437.
#ifndef HINV_EXCHANGE_IMPORT_SET_H_
#define HINV_EXCHANGE_IMPORT_SET_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "household/import_rules.h"
#include "runtime/base/status.h"

namespace hinv::exchange {

// record: the record number an export gave the record (JSON), 0 none.
struct NamedRow {
  int line = 0;
  uint32_t record = 0;
  int number = 0;  // the file's own number (JSON), 0 = none
  std::string name;
};

struct InsurerRow {
  int line = 0;
  uint32_t record = 0;
  int number = 0;
  std::string name;
  std::array<std::string, 7> address;
  std::string contact;
  std::string phone;
};

struct PolicyRow {
  int line = 0;
  uint32_t record = 0;
  int insurer = 0;  // the file's numbers
  int cover = 0;
  std::string number;
  int64_t extent = 0;
  int64_t excess = 0;
  int32_t start = 0, end = 0, reminder = 0;
};

struct ItemRow {
  int line = 0;
  std::string description;
  std::string serial;
  int64_t value = 0;
  int32_t acquired = 0, disposed = 0;
  // The file's numbers (JSON) and names; a name is used when the number is
  // not one of the file's own records.
  int location_no = 0, owner_no = 0, cover_no = 0;
  std::string location, owner, cover;
  uint32_t record = 0;
  bool stamped = false;  // the file carries the date and time of last write
  int32_t updated = 0, time = 0;
  bool bad = false;  // a field could not be read; the row is refused
  int evidence = 0;  // pieces of evidence the file lists with the item (JSON)
  // Made beside the reading (RowPreparer), for a row that is not bad: the
  // item form's faults and the item's record bytes without its reference
  // numbers.
  std::vector<household::FieldFault> faults;
  std::vector<uint8_t> bytes;
};

struct ImportSet {
  std::vector<NamedRow> locations, owners, covers;
  std::vector<InsurerRow> insurers;
  std::vector<PolicyRow> policies;
  int refused_records = 0;  // other records left out for a bad field
};

// Collects "FILE:LINE: column: why", handed out in the order of the lines.
class Problems {
 public:
  explicit Problems(std::string file) : file_(std::move(file)) {}
  void Add(int line, const std::string& column, const std::string& why) {
    lines_.push_back({line, file_ + ":" + std::to_string(line) + ": " + column +
                                ": " + why});
  }
  // By line; problems of one line in the order they were found.
  std::vector<std::string> lines() const;
  // A new, empty collection for the same file.
  Problems Empty() const { return Problems(file_); }
  void Append(const Problems& other) {
    lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
  }
  void Clear() { lines_.clear(); }
  size_t size() const { return lines_.size(); }

 private:
  std::string file_;
  std::vector<std::pair<int, std::string>> lines_;
};

// An import file, read in two steps: Open reads everything but the items
// (a JSON's header and reference records, a CSV's header), then ReadItems
// hands the item rows to a sink in the order of the file, without holding
// them all. Either step is false when the file cannot be read; *problems
// then holds only why.
using ItemSink = std::function<rt::Status(const ItemRow&)>;
// Called on the reading threads for each row that is not bad, before the
// sink has it: it must touch nothing but the row.
using RowPreparer = std::function<void(ItemRow*)>;

class ImportReader {
 public:
  virtual ~ImportReader() = default;
  virtual bool Open(ImportSet* set, Problems* problems) = 0;
  // *status is the first failure of the sink, which ends the reading.
  virtual bool ReadItems(const RowPreparer& prepare, const ItemSink& each,
                         Problems* problems, rt::Status* status) = 0;
  // After Open: at least as many as the item rows of the file.
  virtual size_t ItemsAtMost() const = 0;
};

// HINV's own JSON. The text must outlive the reader.
std::unique_ptr<ImportReader> JsonImportReader(std::string_view text);
// A CSV or TSV with HomeBox's HB.* columns; the columns it does not read
// are listed in *ignored at Open.
std::unique_ptr<ImportReader> CsvImportReader(
    std::string_view text, char separator, std::vector<std::string>* ignored);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_IMPORT_SET_H_
