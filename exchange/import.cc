#include "exchange/import.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "data/files.h"
#include "exchange/csv.h"
#include "exchange/import_set.h"
#include "exchange/row_batches.h"
#include "exchange/staging.h"
#include "household/dimensions.h"
#include "household/import_rules.h"
#include "household/items.h"
#include "household/policies.h"
#include "household/references.h"
#include "runtime/base/values.h"
#include "runtime/storage/atomic_file.h"

namespace hinv::exchange {

namespace {

using data::INS;
using data::ITE;
using data::POL;

// The reference files an import fills, in the order it fills them.
enum class Ref { kLocation, kOwner, kCover, kInsurer };
constexpr int kRefs = 4;

rt::DataFile* FileOf(Ref r) {
  switch (r) {
    case Ref::kLocation:
      return &data::LOCATION;
    case Ref::kOwner:
      return &data::OWNERS;
    case Ref::kCover:
      return &data::COVER;
    case Ref::kInsurer:
      break;
  }
  return &data::INSURERS;
}

const household::NumberedFile& Numbered(Ref r) {
  return *household::NumberedFileOf(*FileOf(r));
}

constexpr uint64_t kLargestImport = uint64_t{4} << 30;
// The bytes of an item record that a CSV carries: all but the stamp of
// the last write (date and time, the last 8 bytes).
constexpr size_t kUnstampedBytes = 62;

bool EndsWith(const std::string& s, const char* end) {
  size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

enum class FileKind { kJson, kCsv, kTsv };

FileKind KindOf(const std::string& file, std::string_view text) {
  if (EndsWith(file, ".json")) return FileKind::kJson;
  if (EndsWith(file, ".tsv")) return FileKind::kTsv;
  if (EndsWith(file, ".csv")) return FileKind::kCsv;
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '{') return FileKind::kJson;
  const std::string_view head = text.substr(0, text.find('\n'));
  return head.find('\t') != std::string::npos &&
                 head.find(',') == std::string::npos
             ? FileKind::kTsv
             : FileKind::kCsv;
}

const char* ItemColumn(bool json, household::ItemField f) {
  switch (f) {
    case household::ItemField::kDescription:
      return json ? "description" : "HB.name";
    case household::ItemField::kSerial:
      return json ? "serial_number" : "HB.serial_number";
    case household::ItemField::kValue:
      return json ? "value" : "HB.purchase_price";
    case household::ItemField::kAcquired:
      return json ? "acquired" : "HB.purchase_time";
    case household::ItemField::kDisposed:
      break;
  }
  return json ? "disposed" : "HB.sold_time";
}

// Each reading thread's own, used again row after row.
household::ItemFields& ScratchFields() {
  thread_local household::ItemFields fields;
  return fields;
}
data::ItemRecord& ScratchRecord() {
  thread_local data::ItemRecord record;
  return record;
}

// Checks the rows against the folder's records and writes them into the
// staged copies.
class Importer {
 public:
  Importer(bool json, Staging* staging, Problems* problems, ImportResult* r)
      : json_(json), staging_(staging), problems_(problems), r_(r) {}

  // The reference records and policies of the file, before its items.
  rt::Status Begin(const ImportSet& set) {
    rt::Status s = LoadExistingItems();
    if (!s.ok()) return s;
    // Record numbers of the file are kept in files that are empty: an
    // import into a new folder gives every record the number it had.
    for (rt::DataFile* f : {&data::LOCATION, &data::OWNERS, &data::COVER,
                            &data::INSURERS, &data::POLICIES, &data::ITEM})
      if (f->Records() == 0) keep_numbers_.push_back(f);
    const std::pair<const std::vector<NamedRow>*, Ref> named[] = {
        {&set.locations, Ref::kLocation},
        {&set.owners, Ref::kOwner},
        {&set.covers, Ref::kCover}};
    for (const auto& [rows, d] : named)
      if (!(s = ImportNamed(*rows, d)).ok()) return s;
    if (!(s = ImportInsurers(set.insurers)).ok()) return s;
    return ImportPolicies(set.policies);
  }

  // Checks one item row as the item form does and makes its record, but
  // for the reference numbers, which are the folder's. Run on the reading
  // threads: it reads only constants and writes only the row.
  void Prepare(ItemRow* row) const {
    household::ItemFields& fields = ScratchFields();
    fields.description = row->description;
    fields.serial = row->serial;
    fields.value = row->value;
    fields.acquired = row->acquired;
    fields.disposed = row->disposed;
    row->faults.clear();
    household::CheckItem(fields, &row->faults);
    if (!row->faults.empty()) return;
    data::ItemRecord& item = ScratchRecord();
    item.Clear();
    item.ITEM = row->description;
    item.VALUE = row->value;
    item.SER_NO = row->serial;
    item.DATE_ACQUIRD = row->acquired;
    item.DATE_DESPOSD = row->disposed;
    item.UPDATE_DATE = row->stamped ? row->updated : today_;
    item.LAST_TIME = row->stamped ? row->time : now_;
    row->bytes.assign(item.data(), item.data() + item.size());
  }

  // Keeps room for the records of rows items.
  void Expect(size_t rows) {
    pending_.reserve(rows * ITE.size());
    pending_numbers_.reserve(rows);
  }

  // Takes one prepared item row and, unless it is refused or already
  // there, keeps its record for Finish.
  rt::Status Item(const ItemRow& row) { return PlanItem(row); }

  // Writes the items kept, through the engine's bulk load: one sync and one
  // build of the keys at the end.
  rt::Status Finish() { return WriteItems(); }

 private:
  const char* Column(Ref d, bool name) const {
    switch (d) {
      case Ref::kLocation:
        return json_ ? (name ? "location_name" : "location") : "HB.location";
      case Ref::kOwner:
        return json_ ? (name ? "owner_name" : "owner") : "HB.field.Owner";
      case Ref::kCover:
        return json_ ? (name ? "cover_type_name" : "cover_type")
                     : "HB.field.Cover";
      case Ref::kInsurer:
        break;
    }
    return "insurer";
  }

  void Refuse(int line, const std::string& column, const std::string& why) {
    problems_->Add(line, column, why);
    ++r_->refused;
  }

  // Finds or creates a record by name; 0 (with a problem) when the name
  // cannot be one. Errors of the files themselves are returned.
  // The record number of a new record of file: the file's, when kept.
  uint32_t Kept(const rt::DataFile* file, uint32_t record) const {
    return std::find(keep_numbers_.begin(), keep_numbers_.end(), file) !=
                   keep_numbers_.end()
               ? record
               : 0;
  }

  rt::Status Resolve(Ref d, const std::string& name, int preferred,
                     uint32_t record, int line, const char* column,
                     int* number) {
    *number = 0;
    // A name met before, as it was written then.
    auto same = written_[int(d)].find(name);
    if (same != written_[int(d)].end()) {
      *number = same->second;
      return rt::Status::OK();
    }
    std::string why;
    if (!household::CheckName(Numbered(d), name, &why)) {
      problems_->Add(line, column, why);
      return rt::Status::OK();
    }
    // Names met before are not looked up again (as the name key compares).
    std::string folded = rt::TrimRight(name);
    for (char& c : folded)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    auto known = names_[int(d)].find(folded);
    if (known != names_[int(d)].end()) {
      *number = written_[int(d)][name] = known->second;
      return rt::Status::OK();
    }
    bool created = false;
    uint8_t id = 0;
    rt::Status s = household::FindOrCreate(
        Numbered(d), name, preferred, Kept(FileOf(d), record), &id, &created);
    if (s.code() == household::kNoIdentifierLeft) {
      problems_->Add(line, column, s.text());
      return rt::Status::OK();
    }
    if (!s.ok()) return s;
    *number = id;
    names_[int(d)][folded] = id;
    written_[int(d)][name] = id;
    if (created) {
      ++r_->created;
      staging_->Changed(FileOf(d));
    }
    return s;
  }

  rt::Status ImportNamed(const std::vector<NamedRow>& rows, Ref d) {
    for (const NamedRow& row : rows) {
      int n = 0;
      rt::Status s = Resolve(d, row.name, row.number, row.record, row.line,
                             d == Ref::kCover ? "description" : "name", &n);
      if (!s.ok()) return s;
      if (n == 0) ++r_->refused;
      numbers_[int(d)][size_t(row.number)] = n;
    }
    return rt::Status::OK();
  }

  rt::Status ImportInsurers(const std::vector<InsurerRow>& rows) {
    for (const InsurerRow& row : rows) {
      std::string why;
      const household::NumberedFile& insurers = Numbered(Ref::kInsurer);
      if (!household::CheckName(insurers, row.name, &why)) {
        Refuse(row.line, "name", why);
        continue;
      }
      uint8_t n = 0;
      rt::Status s = household::FindByName(insurers, row.name);
      if (s.ok()) n = INS.INSURER_ID;
      if (!s.ok() && s.code() != rt::kRecordNotFound) return s;
      if (n == 0) {
        s = household::TakeId(insurers, row.number, &n);
        if (s.code() == household::kNoIdentifierLeft) {
          Refuse(row.line, "number", s.text());
          continue;
        }
        if (!s.ok()) return s;
        INS.Clear();
        INS.INSURER_ID = uint8_t(n);
        INS.NAME = row.name;
        rt::StringField* lines[] = {&INS.ADDRESS1, &INS.ADDRESS2, &INS.ADDRESS3,
                                    &INS.ADDRESS4, &INS.ADDRESS5, &INS.ADDRESS6,
                                    &INS.ADDRESS7};
        for (int i = 0; i < 7; ++i) *lines[i] = row.address[i];
        INS.CONTACT_NAME = row.contact;
        INS.PHONE_NUMBER = row.phone;
        s = household::AddKeepingNumber(data::INSURERS,
                                        Kept(&data::INSURERS, row.record));
        if (!s.ok()) return s;
        ++r_->created;
        staging_->Changed(&data::INSURERS);
      }
      numbers_[int(Ref::kInsurer)][size_t(row.number)] = n;
    }
    return rt::Status::OK();
  }

  int Mapped(Ref d, int file_number) const {
    return file_number >= 0 && file_number <= 255
               ? numbers_[int(d)][size_t(file_number)]
               : 0;
  }

  void FillPolicy(const PolicyRow& row, int insurer, int cover) {
    POL.Clear();
    POL.INSURER_ID = uint8_t(insurer);
    POL.POL_NUM = row.number;
    POL.COVER_TYPE = uint8_t(cover);
    POL.XTENT_VALUE = row.extent;
    POL.XS = row.excess;
    POL.START_DATE = row.start;
    POL.END_DATE = row.end;
    POL.REM_DATE = row.reminder;
  }

  rt::Status ImportPolicies(const std::vector<PolicyRow>& rows) {
    for (const PolicyRow& row : rows) {
      const int insurer = Mapped(Ref::kInsurer, row.insurer);
      const int cover = Mapped(Ref::kCover, row.cover);
      if (insurer == 0 || cover == 0) {
        Refuse(row.line, insurer == 0 ? "insurer" : "cover_type",
               "not a record of the file");
        continue;
      }
      FillPolicy(row, insurer, cover);
      const std::vector<uint8_t> wanted = POL.Snapshot();
      rt::Status found = household::PolicyFor(uint8_t(cover));
      if (!found.ok() && found.code() != rt::kRecordNotFound) return found;
      if (found.ok()) {
        if (POL.Snapshot() == wanted) {
          ++r_->skipped;
        } else {
          Refuse(row.line, "cover_type",
                 "the cover type has another policy already (" +
                     rt::Cp437ToUtf8(rt::TrimRight(POL.POL_NUM.get())) + ")");
        }
        continue;
      }
      FillPolicy(row, insurer, cover);
      rt::Status s = household::AddKeepingNumber(
          data::POLICIES, Kept(&data::POLICIES, row.record));
      if (s.code() == rt::kDuplicateKey) {
        Refuse(row.line, "policy_number",
               "the insurer has this number already");
        continue;
      }
      if (!s.ok()) return s;
      ++r_->created;
      staging_->Changed(&data::POLICIES);
    }
    return rt::Status::OK();
  }

  // The items already there, each as its record's bytes with and without
  // the stamp of the last write: a row equal to one of them is skipped.
  // A read that fails ends the import: an item not read would be added a
  // second time.
  rt::Status LoadExistingItems() {
    const size_t size = ITE.size();
    existing_bytes_.reserve(size_t(data::ITEM.Records()) * size);
    rt::Status s = household::ForEachRecord(data::ITEM, [&] {
      const char* bytes = reinterpret_cast<const char*>(ITE.data());
      existing_bytes_.insert(existing_bytes_.end(), bytes, bytes + size);
      return true;
    });
    if (!s.ok()) return s;
    const size_t count = existing_bytes_.size() / size;
    existing_.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
      const std::string_view record(existing_bytes_.data() + i * size, size);
      ++existing_[record];
      ++existing_[record.substr(0, kUnstampedBytes)];
    }
    return rt::Status::OK();
  }

  // The item's number in a dimension: the file's own record, else by name.
  rt::Status ItemRef(const ItemRow& row, Ref d, int file_number,
                     const std::string& name, int* number) {
    *number = json_ ? Mapped(d, file_number) : 0;
    if (*number != 0) return rt::Status::OK();
    if (json_ && name.empty()) {
      problems_->Add(
          row.line, Column(d, false),
          std::to_string(file_number) + " is not a record of the file");
      return rt::Status::OK();
    }
    return Resolve(d, name, 0, 0, row.line, Column(d, true), number);
  }

  rt::Status PlanItem(const ItemRow& row) {
    if (row.bad) {
      ++r_->refused;
      return rt::Status::OK();
    }
    const size_t before = problems_->size();
    for (const auto& f : row.faults)
      problems_->Add(row.line, ItemColumn(json_, f.field), f.why);
    int room = 0, owner = 0, cover = 0;
    rt::Status s;
    if (!(s = ItemRef(row, Ref::kLocation, row.location_no, row.location,
                      &room))
             .ok() ||
        !(s = ItemRef(row, Ref::kOwner, row.owner_no, row.owner, &owner))
             .ok() ||
        !(s = ItemRef(row, Ref::kCover, row.cover_no, row.cover, &cover)).ok())
      return s;
    if (problems_->size() != before) {
      ++r_->refused;
      return rt::Status::OK();
    }
    ITE.CopyFrom(row.bytes.data());
    ITE.ROOM_NO = uint8_t(room);
    ITE.COVER = uint8_t(cover);
    ITE.OWNER = uint8_t(owner);
    const std::string_view bytes(reinterpret_cast<const char*>(ITE.data()),
                                 row.stamped ? ITE.size() : kUnstampedBytes);
    auto it = existing_.empty() ? existing_.end() : existing_.find(bytes);
    if (it != existing_.end() && it->second > 0) {
      --it->second;
      ++r_->skipped;
      return rt::Status::OK();
    }
    const uint8_t* record = ITE.data();
    pending_.insert(pending_.end(), record, record + ITE.size());
    pending_numbers_.push_back(Kept(&data::ITEM, row.record));
    pending_evidence_ += row.evidence;
    return rt::Status::OK();
  }

  rt::Status WriteItems() {
    const size_t size = ITE.size();
    const size_t count = pending_.size() / size;
    if (count == 0) return rt::Status::OK();
    rt::Status s = data::ITEM.BeginBulkLoad();
    for (size_t i = 0; i < count && s.ok(); ++i) {
      ITE.CopyFrom(pending_.data() + i * size);
      s = household::AddKeepingNumber(data::ITEM, pending_numbers_[i]);
    }
    rt::Status end = data::ITEM.EndBulkLoad();
    if (!s.ok()) return s;
    if (!end.ok()) return end;
    r_->added = int(count);
    r_->evidence_left = pending_evidence_;
    staging_->Changed(&data::ITEM);
    return rt::Status::OK();
  }

  bool json_;
  // The stamp of the items whose file carries none: the import's.
  const int32_t today_ = rt::Today();
  const int32_t now_ = rt::Clock();
  Staging* staging_;
  Problems* problems_;
  ImportResult* r_;
  // The folder's number of each of the file's numbers (1 to 255), 0 none.
  std::array<int, 256> numbers_[kRefs] = {};
  std::unordered_map<std::string, int> names_[kRefs];  // folded name -> number
  std::unordered_map<std::string, int> written_[kRefs];  // name -> number
  std::vector<char> existing_bytes_;
  std::unordered_map<std::string_view, int> existing_;  // -> how many
  std::vector<uint8_t> pending_;  // the records to add, one after another
  std::vector<uint32_t> pending_numbers_;  // their record numbers, 0 none
  int pending_evidence_ = 0;  // the pieces of evidence listed with them
  std::vector<const rt::DataFile*> keep_numbers_;
};

rt::Status Fail(const std::string& why) {
  return rt::Status(rt::kSystemError, why);
}

}  // namespace

rt::Status ImportFile(const std::string& file, const std::string& dir,
                      const ImportOptions& options, ImportResult* result) {
  *result = ImportResult();
  rt::FileBytes bytes;
  rt::Status s =
      rt::ReadWholeFileInParts(file, kLargestImport, kReadThreads, &bytes);
  if (!s.ok()) return s;
  const std::string_view text = bytes.view();
  Problems problems(file);
  auto unreadable = [&] {
    result->problems = problems.lines();
    return Fail(file + " cannot be read; nothing imported");
  };
  const FileKind kind = KindOf(file, text);
  std::unique_ptr<ImportReader> reader =
      kind == FileKind::kJson
          ? JsonImportReader(text)
          : CsvImportReader(text, kind == FileKind::kTsv ? '\t' : ',',
                            &result->ignored_columns);
  // Whether the file is text at all is found beside the reading of its
  // header; a file that is not says only that.
  int line = 0;
  bool is_text = true;
  std::thread text_check([&] { is_text = IsText(text, &line); });
  ImportSet set;
  const bool opened = reader->Open(&set, &problems);
  text_check.join();
  if (!is_text) {
    problems.Clear();
    problems.Add(line, "file", "not UTF-8 text (is it a binary file?)");
    return unreadable();
  }
  if (!opened) return unreadable();
  result->refused = set.refused_records;
  Staging staging;
  s = staging.Begin(dir);
  Importer importer(kind == FileKind::kJson, &staging, &problems, result);
  if (s.ok()) s = importer.Begin(set);
  importer.Expect(reader->ItemsAtMost());
  if (s.ok() &&
      !reader->ReadItems([&](ItemRow* row) { importer.Prepare(row); },
                         [&](const ItemRow& row) { return importer.Item(row); },
                         &problems, &s))
    return unreadable();
  if (s.ok() && (result->refused == 0 || options.skip_bad))
    s = importer.Finish();
  result->problems = problems.lines();
  if (!s.ok()) return s;
  if (result->refused > 0 && !options.skip_bad)
    return Fail(std::to_string(result->refused) +
                (result->refused == 1 ? " record" : " records") +
                " refused; nothing imported (--skip-bad imports the "
                "others)");
  return staging.Commit();
}

}  // namespace hinv::exchange
