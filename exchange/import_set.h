// What an import file holds, read but not yet checked against a folder:
// the rows of each kind with the line each began on. Text is code page 437.
#ifndef HINV_EXCHANGE_IMPORT_SET_H_
#define HINV_EXCHANGE_IMPORT_SET_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hinv::exchange {

struct NamedRow {
  int line = 0;
  int number = 0;  // the file's own number (JSON), 0 = none
  std::string name;
};

struct InsurerRow {
  int line = 0;
  int number = 0;
  std::string name;
  std::array<std::string, 7> address;
  std::string contact;
  std::string phone;
};

struct PolicyRow {
  int line = 0;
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
  bool stamped = false;  // the file carries the date and time of last write
  int32_t updated = 0, time = 0;
  bool bad = false;  // a field could not be read; the row is refused
};

struct ImportSet {
  std::vector<NamedRow> locations, owners, covers;
  std::vector<InsurerRow> insurers;
  std::vector<PolicyRow> policies;
  std::vector<ItemRow> items;
  int refused_records = 0;  // other records left out for a bad field
};

// Collects "FILE:LINE: column: why".
class Problems {
 public:
  explicit Problems(std::string file) : file_(std::move(file)) {}
  void Add(int line, const std::string& column, const std::string& why) {
    lines_.push_back(file_ + ":" + std::to_string(line) + ": " + column + ": " +
                     why);
  }
  const std::vector<std::string>& lines() const { return lines_; }
  // A new, empty collection for the same file.
  Problems Empty() const { return Problems(file_); }
  void Append(const Problems& other) {
    lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
  }
  size_t size() const { return lines_.size(); }

 private:
  std::string file_;
  std::vector<std::string> lines_;
};

// Readers: false when the file cannot be read at all (one problem says
// why); rows with a bad field are marked bad, with a problem each.
bool ReadJsonSet(const std::string& text, ImportSet* set, Problems* problems);
bool ReadCsvSet(const std::string& text, char separator, ImportSet* set,
                Problems* problems, std::vector<std::string>* ignored);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_IMPORT_SET_H_
