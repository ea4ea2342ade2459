/*
 * Writes the open household to a JSON or CSV file. Walks over the data files load one record at a
 * time into shared record structures such as ITE and LOC, and a callback formats the fields found
 * there, so a formatter is right only for the record its walk stands on. Reference names are read
 * into maps first, because an item holds just numbers for its location, owner and cover. Text
 * gathers in an Output buffer that spills into an atomic file, committed after the last flush
 * succeeds. The folder entry point wraps this with opening, a check for damaged records, and
 * closing.
 */
#include "exchange/export.h"

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "exchange/csv.h"
#include "exchange/folder.h"
#include "exchange/formats.h"
#include "household/evidence.h"
#include "household/items.h"
#include "runtime/base/values.h"
#include "runtime/storage/atomic_file.h"

namespace hinv::exchange {

namespace {

using data::COV;
using data::INS;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;
using Json = nlohmann::ordered_json;

// The length is tested first because s.size() - n would wrap round for a name shorter than the
// ending. The match is case-sensitive: "home.JSON" does not end in ".json".
bool EndsWith(const std::string& s, const char* end) {
  size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// Day 0 stands for no date and becomes null; AddDate keeps the same rule for items, which are
// written without a tree.
Json DateJson(int32_t day) {
  return day == 0 ? Json(nullptr) : Json(DateText(day));
}

// The names of the reference records by number.
struct Names {
  // The policies map is keyed by cover type, not by insurer or policy number, so that an item's
  // cover number finds its policy directly.
  std::map<int, std::string> locations, owners, covers, insurers, policies;
};

// Every walk of the export reads through household::ForEachRecord: a
// record that cannot be read fails the export, which then leaves no file,
// instead of one that silently lacks the record.
rt::Status ReadNames(Names* n) {
  // The field pointers lead into the shared record structures, so get() yields whatever record the
  // walk has just loaded. One loop can thus serve five differently shaped files.
  const struct {
    rt::DataFile* file;
    std::map<int, std::string>* names;
    const rt::ByteField* number;
    const rt::StringField* name;
  } tables[] = {
      {&data::LOCATION, &n->locations, &LOC.ROOM_NO, &LOC.ROOM},
      {&data::OWNERS, &n->owners, &OWN.OWNER_ID, &OWN.OWNER},
      {&data::COVER, &n->covers, &COV.TYPE, &COV.INS_DESC},
      {&data::INSURERS, &n->insurers, &INS.INSURER_ID, &INS.NAME},
      {&data::POLICIES, &n->policies, &POL.COVER_TYPE, &POL.POL_NUM},
  };
  for (const auto& t : tables) {
    // Assignment through [] lets a later record with the same number replace an earlier one: of
    // two policies for cover type 2, the one walked last gives the name.
    rt::Status s = household::ForEachRecord(*t.file, [&t] {
      (*t.names)[t.number->get()] = FieldText(t.name->get());
      return true;
    });
    if (!s.ok()) return s;
  }
  return rt::Status::OK();
}

// The export's text on its way into the file: kept in a buffer and written
// out in large blocks, so that a million items never stand in memory whole.
class Output {
 public:
  explicit Output(rt::AtomicFile* file) : file_(file) { text_.reserve(kBlock); }
  std::string& text() { return text_; }
  // Writes the buffer out once it holds a block.
  rt::Status Flush(bool all = false) {
    // Below a block nothing is written unless all is set. With 1,048,500 bytes held the call does
    // nothing; a 300-byte record later the buffer passes 1,048,576 and goes out whole. The first
    // failed write is remembered and returned by later calls, which write no more.
    if (text_.empty() || (!all && text_.size() < kBlock) || !status_.ok())
      return status_;
    status_ = file_->Write(text_.data(), text_.size());
    // Clearing empties the same string object, so references taken from text() stay good across a
    // flush.
    text_.clear();
    return status_;
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  // Borrowed: the file must outlive this object. Nothing is flushed on destruction, so a writer
  // has to end with Flush(true).
  rt::AtomicFile* file_;
  std::string text_;
  rt::Status status_;
};

// A number without a record gives the empty string. That string is static because the result is a
// reference and must not point at a temporary.
const std::string& NameOf(const std::map<int, std::string>& m, int number) {
  static const std::string kNone;
  auto it = m.find(number);
  return it == m.end() ? kNone : it->second;
}

// Adds the current record's JSON to the text; a failure to read what goes
// with it is returned.
using RecordJson = rt::Status (*)(const Names&, std::string*);

// One array of the JSON, a record per line.
rt::Status Section(Output* out, const char* name, rt::DataFile& file,
                   RecordJson record, const Names& names, bool last) {
  std::string& text = out->text();
  text += "  \"" + std::string(name) + "\": [";
  bool first = true;
  // Carries a failure from inside the callback, which can only answer true or false to the walk.
  // It is looked at separately from the walk's own status, so that a failed write or evidence
  // lookup is not lost when the walk merely stops.
  rt::Status done;
  rt::Status s = household::ForEachRecord(file, [&] {
    // The separator goes before each record rather than after it, as the callback cannot tell
    // which record is the last.
    text += first ? "\n    " : ",\n    ";
    first = false;
    done = record(names, &text);
    if (done.ok()) done = out->Flush();
    return done.ok();
  });
  if (!s.ok()) return s;
  if (!done.ok()) return done;
  // A file without records closes on the same line, giving "[]"; otherwise the bracket gets a line
  // of its own.
  text += first ? "]" : "\n  ]";
  text += last ? "\n" : ",\n";
  return rt::Status::OK();
}

rt::Status LocationJson(const Names&, std::string* out) {
  *out += Json{{"record", data::LOCATION.Number()},
               {"number", int(LOC.ROOM_NO)},
               {"name", FieldText(LOC.ROOM.get())}}
              .dump();
  return rt::Status::OK();
}

rt::Status OwnerJson(const Names&, std::string* out) {
  *out += Json{{"record", data::OWNERS.Number()},
               {"number", int(OWN.OWNER_ID)},
               {"name", FieldText(OWN.OWNER.get())}}
              .dump();
  return rt::Status::OK();
}

rt::Status CoverJson(const Names&, std::string* out) {
  *out += Json{{"record", data::COVER.Number()},
               {"number", int(COV.TYPE)},
               {"description", FieldText(COV.INS_DESC.get())}}
              .dump();
  return rt::Status::OK();
}

rt::Status InsurerJson(const Names&, std::string* out) {
  // All seven lines are kept, empty ones too, so a line's position in the array tells which
  // address field it came from.
  Json address = Json::array();
  for (const rt::StringField* line :
       {&INS.ADDRESS1, &INS.ADDRESS2, &INS.ADDRESS3, &INS.ADDRESS4,
        &INS.ADDRESS5, &INS.ADDRESS6, &INS.ADDRESS7})
    address.push_back(FieldText(line->get()));
  *out += Json{{"record", data::INSURERS.Number()},
               {"number", int(INS.INSURER_ID)},
               {"name", FieldText(INS.NAME.get())},
               {"address", address},
               {"contact", FieldText(INS.CONTACT_NAME.get())},
               {"phone", FieldText(INS.PHONE_NUMBER.get())}}
              .dump();
  return rt::Status::OK();
}

rt::Status PolicyJson(const Names& n, std::string* out) {
  *out += Json{{"record", data::POLICIES.Number()},
               {"insurer", int(POL.INSURER_ID)},
               {"insurer_name", NameOf(n.insurers, POL.INSURER_ID)},
               {"policy_number", FieldText(POL.POL_NUM.get())},
               {"cover_type", int(POL.COVER_TYPE)},
               {"cover_type_name", NameOf(n.covers, POL.COVER_TYPE)},
               {"sum_insured", MoneyText(POL.XTENT_VALUE)},
               {"excess", MoneyText(POL.XS)},
               {"start", DateJson(POL.START_DATE)},
               {"end", DateJson(POL.END_DATE)},
               {"reminder", DateJson(POL.REM_DATE)}}
              .dump();
  return rt::Status::OK();
}

// A JSON string as nlohmann-json writes it; plain text (printable ASCII
// without quotes or backslashes, nearly every field) needs no escapes.
void AddQuoted(const std::string& utf8, std::string* out) {
  for (char c : utf8) {
    // Bytes above 0x7F take the slow path whether char is signed or not: as negative values they
    // fall below 0x20, as positive ones they exceed 0x7E.
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      *out += Json(utf8).dump();
      return;
    }
  }
  *out += '"';
  *out += utf8;
  *out += '"';
}

void AddDate(int32_t day, std::string* out) {
  if (day == 0) {
    *out += "null";
    return;
  }
  *out += '"';
  *out += DateText(day);
  *out += '"';
}

// The evidence kept with the current item, as a JSON array (the item's
// pieces are few: a tree for them costs nothing).
rt::Status AddEvidence(std::string* out) {
  Json list = Json::array();
  std::vector<household::EvidencePiece> pieces;
  // With the evidence file closed or empty, no item can have pieces, so the lookup is spared for
  // every item.
  if (!data::EVIDENCE.is_open() || data::EVIDENCE.Records() == 0) {
    *out += "[]";
    return rt::Status::OK();
  }
  // The lookup goes by the item the walk stands on, so it has to run while that item is still the
  // current record.
  rt::Status s = household::ItemEvidence(household::CurrentItemRef(), &pieces);
  if (!s.ok()) return s;
  for (const household::EvidencePiece& p : pieces)
    list.push_back({{"kind", std::string(data::KindName(p.kind))},
                    {"name", FieldText(p.original_name)},
                    {"size", p.size},
                    {"sha256", p.sha256},
                    {"date", DateJson(p.date_added)},
                    {"note", FieldText(p.note)}});
  *out += list.dump();
  return rt::Status::OK();
}

// The item's record as nlohmann-json writes an object (its field order
// and escapes), written straight out: a million items build no trees.
rt::Status ItemJson(const Names& n, std::string* out) {
  *out += "{\"record\":" + std::to_string(data::ITEM.Number());
  *out += ",\"description\":";
  AddQuoted(FieldText(ITE.ITEM.get()), out);
  *out += ",\"location\":" + std::to_string(ITE.ROOM_NO);
  *out += ",\"location_name\":";
  AddQuoted(NameOf(n.locations, ITE.ROOM_NO), out);
  *out += ",\"owner\":" + std::to_string(ITE.OWNER);
  *out += ",\"owner_name\":";
  AddQuoted(NameOf(n.owners, ITE.OWNER), out);
  *out += ",\"cover_type\":" + std::to_string(ITE.COVER);
  *out += ",\"cover_type_name\":";
  AddQuoted(NameOf(n.covers, ITE.COVER), out);
  *out += ",\"value\":\"" + MoneyText(ITE.VALUE) + "\"";
  *out += ",\"serial_number\":";
  AddQuoted(FieldText(ITE.SER_NO.get()), out);
  *out += ",\"acquired\":";
  AddDate(ITE.DATE_ACQUIRD, out);
  *out += ",\"disposed\":";
  AddDate(ITE.DATE_DESPOSD, out);
  *out += ",\"updated\":";
  AddDate(ITE.UPDATE_DATE, out);
  *out += ",\"update_time\":\"" + TimeText(ITE.LAST_TIME) + "\"";
  *out += ",\"evidence\":";
  // On failure the text is left with a key and no value. That does no harm, because the status
  // stops the walk and the file is not committed.
  rt::Status s = AddEvidence(out);
  *out += '}';
  return s;
}

rt::Status WriteJson(Output* out) {
  Names names;
  rt::Status read = ReadNames(&names);
  if (!read.ok()) return read;
  // Dividing and multiplying by 100 in integers zeroes the clock's last two digits: 4567890
  // becomes 4567800.
  Json head = {{"format", kJsonFormat},
               {"version", kJsonVersion},
               {"program", rt::Trim(data::G.VERSION)},
               {"exported", DateText(rt::Today()) + "T" +
                                TimeText(rt::Clock() / 100 * 100)}};
  std::string& text = out->text();
  text = head.dump(2);
  // Dropping the brace leaves the head's object open, so the arrays that follow become members of
  // it; Section's two-space indent matches dump(2).
  text.erase(text.size() - 2);  // the closing "\n}"
  text += ",\n";
  const struct {
    const char* name;
    rt::DataFile* file;
    RecordJson record;
  } sections[] = {
      {"locations", &data::LOCATION, LocationJson},
      {"owners", &data::OWNERS, OwnerJson},
      {"cover_types", &data::COVER, CoverJson},
      {"insurers", &data::INSURERS, InsurerJson},
      {"policies", &data::POLICIES, PolicyJson},
      {"items", &data::ITEM, ItemJson},
  };
  for (const auto& section : sections) {
    // The items section is told it is last and so gets no comma after it. It must stay at the end
    // of the table, or the JSON would be malformed.
    rt::Status s = Section(out, section.name, *section.file, section.record,
                           names, section.file == &data::ITEM);
    if (!s.ok()) return s;
  }
  text += "}\n";
  return out->Flush(true);
}

rt::Status WriteCsv(Output* out) {
  Names names;
  rt::Status s = ReadNames(&names);
  if (!s.ok()) return s;
  std::vector<std::string> head(std::begin(kCsvColumns), std::end(kCsvColumns));
  out->text() = CsvLine(head);
  std::vector<std::string> row(head.size());
  rt::Status flushed;
  s = household::ForEachItemStored([&] {
    // The cells must stand in the order of kCsvColumns, since nothing but position ties them to
    // the header. Names and free text pass through GuardFormula; numbers, amounts and dates are
    // made here and do not.
    row = {
        std::to_string(data::ITEM.Number()),
        GuardFormula(NameOf(names.locations, ITE.ROOM_NO)),
        GuardFormula(FieldText(ITE.ITEM.get())),
        GuardFormula(FieldText(ITE.SER_NO.get())),
        MoneyText(ITE.VALUE),
        DateText(ITE.DATE_ACQUIRD),
        DateText(ITE.DATE_DESPOSD),
        "true",
        GuardFormula(NameOf(names.owners, ITE.OWNER)),
        GuardFormula(NameOf(names.covers, ITE.COVER)),
        GuardFormula(NameOf(names.policies, ITE.COVER)),
    };
    out->text() += CsvLine(row);
    flushed = out->Flush();
    return flushed.ok();
  });
  if (!s.ok()) return s;
  if (!flushed.ok()) return flushed;
  // Sends out the remainder that never filled a block; for a small household that is the whole
  // file.
  return out->Flush(true);
}

}  // namespace

rt::Status ExportHousehold(const std::string& file) {
  const bool json = EndsWith(file, ".json");
  if (!json && !EndsWith(file, ".csv"))
    return rt::Status(rt::kSystemError,
                      file + ": give a name ending in .json or .csv");
  std::unique_ptr<rt::AtomicFile> out;
  rt::Status s = rt::AtomicFile::Begin(file, &out);
  // Named by the file asked for, not by the temporary name beside it.
  if (!s.ok() && s.sys_errno() != 0)
    return rt::Status(s.code(), file + ": " + std::strerror(s.sys_errno()),
                      s.sys_errno());
  if (!s.ok()) return s;
  Output text(out.get());
  s = json ? WriteJson(&text) : WriteCsv(&text);
  // Commit is reached only after the writer's final flush has succeeded; any earlier failure
  // returns without it.
  return s.ok() ? out->Commit() : s;
}

// Slots 3 and 7 damaged in ITEM.DAT give "2 damaged records of ITEM.DAT not exported (slots 3,
// 7)". Files without damage add no line, so an empty result means there is nothing to report.
std::vector<std::string> DamagedRecords() {
  std::vector<std::string> lines;
  for (rt::DataFile* f : data::EveryFile()) {
    const std::vector<uint32_t>& slots = f->DamagedSlots();
    if (slots.empty()) continue;
    std::string list;
    for (uint32_t slot : slots)
      list += (list.empty() ? "" : ", ") + std::to_string(slot);
    const bool one = slots.size() == 1;
    lines.push_back(std::to_string(slots.size()) +
                    (one ? " damaged record of " : " damaged records of ") +
                    std::string(f->def().file_name) + " not exported (" +
                    (one ? "slot " : "slots ") + list + ")");
  }
  return lines;
}

rt::Status ExportFolder(const std::string& dir, const std::string& file,
                        bool skip_damaged, std::vector<std::string>* damaged,
                        std::string* summary) {
  // Tested before the folder is opened, so a wrong name costs no opening. ExportHousehold tests
  // again because it can be called on its own.
  if (!EndsWith(file, ".json") && !EndsWith(file, ".csv"))
    return rt::Status(rt::kSystemError,
                      file + ": give a name ending in .json or .csv");
  OpenFolder folder;
  rt::Status s = folder.Open(dir, false);
  if (s.ok()) {
    *damaged = DamagedRecords();
    // The list is filled even when the export is refused, so the caller can show which records
    // stood in the way.
    if (!damaged->empty() && !skip_damaged)
      s = rt::Status(rt::kSystemError,
                     "nothing exported (--skip-damaged "
                     "exports the rest)");
  }
  if (s.ok()) s = ExportHousehold(file);
  // The item count has to be taken before the folder is closed below.
  if (s.ok())
    *summary = std::to_string(data::ITEM.Records()) + " items of " + dir +
               " exported to " + file;
  // Runs on every path after Open, failed ones included. An earlier error takes precedence over
  // one from closing; if closing alone fails, that is returned although the export file is already
  // in place.
  rt::Status closed = folder.Close();
  return s.ok() ? closed : s;
}

rt::Status ExportFolder(const std::string& dir, const std::string& file,
                        std::string* summary) {
  // The list of damaged records is dropped here; the caller learns of them only through the
  // refusing status.
  std::vector<std::string> damaged;
  return ExportFolder(dir, file, false, &damaged, summary);
}

}  // namespace hinv::exchange
