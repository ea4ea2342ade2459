// `hinv check [DIR]` and `hinv dump FILE`: the data files seen from the
// command line, through the data layer and the file service.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/tool_support.h"
#include "app/tools.h"
#include "data/evidence.h"
#include "data/files.h"
#include "household/evidence.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/folder_switch.h"

namespace hinv::app {

namespace {

// Walks every key and the physical order; an empty string when each finds
// exactly the file's records. A read that fails is what is found, never a
// short count.
std::string CrossCheck(rt::DataFile& f) {
  uint32_t physical = 0;
  f.SetPhysical();
  while (f.Next().ok()) ++physical;
  if (rt::ErrorCode() != rt::kRecordNotAvailable) return rt::ErrorText();
  if (physical != f.Records())
    return "counts " + std::to_string(f.Records()) + " records but holds " +
           std::to_string(physical);
  for (size_t k = 1; k <= f.def().keys.size(); ++k) {
    uint32_t n = 0;
    if (!f.SetStart(int(k)).ok()) return rt::ErrorText();
    while (f.Next().ok()) ++n;
    if (rt::ErrorCode() != rt::kRecordNotAvailable) return rt::ErrorText();
    if (n != physical)
      return std::string(f.def().keys[k - 1].name) + " has " +
             std::to_string(n) + " of " + std::to_string(physical) + " records";
  }
  return "";
}

// What follows "Key File Is Damaged: ".
std::string DamageFound(const rt::Status& s) {
  const std::string& t = s.text();
  size_t colon = t.find(": ");
  return colon == std::string::npos ? t : t.substr(colon + 2);
}

// Checks the key pages and walks every key; keys found damaged or
// disagreeing with the records are rebuilt and walked again. Returns the
// fault that stays ("" when none) and adds what was repaired to *note.
std::string RepairKeys(rt::DataFile& f, std::string* note) {
  std::string found;
  rt::Status v = f.VerifyKeys();
  if (v.code() == rt::kKeysDamaged) {
    found = DamageFound(v);
  } else if (!v.ok()) {
    found = v.text();
  } else {
    std::string fault = CrossCheck(f);
    if (fault.empty()) return "";
    found = "keys disagreed: " + fault;
  }
  rt::Status s = f.BuildKeys();
  if (!s.ok()) return "keys not rebuilt: " + s.text();
  std::string fault = CrossCheck(f);
  if (!fault.empty()) return fault;
  *note = " (keys rebuilt: " + found + ")";
  return "";
}

// What a check that could only read found to repair: " (keys rebuilt)"
// is "not repaired (keys must be rebuilt): READ ONLY: cannot be changed".
std::string NotRepairedHere(std::string note) {
  const std::string done = "keys rebuilt";
  const size_t at = note.find(done);
  if (at != std::string::npos)
    note.replace(at, done.size(), "keys must be rebuilt");
  return "not repaired" + note + ": " + rt::ReadOnlyRefusal().text();
}

const char* TypeName(uint8_t type) {
  switch (static_cast<rt::FieldType>(type)) {
    case rt::FieldType::kLong:
      return "LONG";
    case rt::FieldType::kString:
      return "STRING";
    case rt::FieldType::kByte:
      return "BYTE";
    case rt::FieldType::kGroup:
      return "GROUP";
    case rt::FieldType::kDecimal:
      return "DECIMAL";
  }
  return "?";
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// What a LONG field holds, told by its name: day numbers (names with DATE) and
// times in hundredths (with TIME) are shown readable beside the stored number.
enum class LongKind { kNumber, kDate, kTime };
LongKind KindOf(const rt::FieldDef& f) {
  if (f.type != rt::FieldType::kLong) return LongKind::kNumber;
  if (f.name.find("DATE") != std::string_view::npos) return LongKind::kDate;
  if (f.name.find("TIME") != std::string_view::npos) return LongKind::kTime;
  return LongKind::kNumber;
}

// "46387 25/12/2026"; a 0 date is no date and shows the number alone.
std::string DateText(int32_t day) {
  if (day == 0) return "0";
  rt::Ymd d = rt::DateOf(day);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d %02d/%02d/%04d", day, d.day, d.month,
                d.year);
  return buf;
}

std::string TimeText(int32_t hundredths) {
  return std::to_string(hundredths) + " " + rt::FormatTime(hundredths);
}

// The width of a field's value in the record listing.
size_t ValueWidth(const rt::FieldDef& f) {
  switch (f.type) {
    case rt::FieldType::kByte:
      return 3;
    case rt::FieldType::kLong:
      return KindOf(f) == LongKind::kNumber ? 11 : 20;
    case rt::FieldType::kDecimal:
      return size_t(f.precision) + f.decimals + 2;
    default:
      return f.width;
  }
}

std::string FieldValue(const rt::FieldDef& f, rt::RecordBuffer& rec) {
  char buf[48];
  switch (f.type) {
    case rt::FieldType::kByte:
      std::snprintf(buf, sizeof buf, "%u", rec.data()[f.offset]);
      return buf;
    case rt::FieldType::kLong: {
      const int32_t v = rt::LongField(&rec, f.offset).get();
      if (KindOf(f) == LongKind::kDate) return DateText(v);
      if (KindOf(f) == LongKind::kTime) return TimeText(v);
      std::snprintf(buf, sizeof buf, "%d", v);
      return buf;
    }
    case rt::FieldType::kDecimal: {
      int64_t v = rt::UnpackDecimal(rec.data() + f.offset, f.width);
      uint64_t mag = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
      std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%02" PRIu64,
                    v < 0 ? "-" : "", mag / 100, mag % 100);
      return buf;
    }
    default: {
      std::string raw(reinterpret_cast<const char*>(rec.data() + f.offset),
                      f.width);
      for (char& c : raw)
        if (static_cast<unsigned char>(c) < 0x20) c = '.';
      return raw;
    }
  }
}

// Pads to a width counted in characters of the code page 437 text.
std::string Column(const std::string& cp437, size_t width, bool right) {
  std::string text = cp437.size() > width ? cp437.substr(0, width) : cp437;
  std::string pad(width - text.size(), ' ');
  return right ? pad + rt::Cp437ToUtf8(text) : rt::Cp437ToUtf8(text) + pad;
}

void PrintDescription(const std::string& path, const rt::StoredDescription& d) {
  std::printf("%s\n", path.c_str());
  std::printf(
      "attribute 0x%02X  words %u %u  fields %zu  stored record length %u  "
      "keys %zu  record %s  prefix %s\n",
      d.attr, d.words[0], d.words[1], d.fields.size(), d.stored_length,
      d.keys.size(), d.record_name.c_str(), d.prefix.c_str());
  std::printf(
      "\nfields\n  no  type      name              offset  width"
      "  precision  decimals\n");
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const rt::StoredField& f = d.fields[i];
    std::printf("  %2zu  %-8s  %-16s  %6u  %5u  %9u  %8u\n", i + 1,
                TypeName(f.type), f.name.c_str(), f.offset, f.width,
                f.precision, f.decimals);
  }
  std::printf(
      "\nkeys\n  no  name              attribute  length  components"
      " (type field offset width)\n");
  for (size_t i = 0; i < d.keys.size(); ++i) {
    const rt::StoredKey& k = d.keys[i];
    std::printf("  %2zu  %-16s  0x%02X       %6u ", i + 1, k.name.c_str(),
                k.attr, k.length);
    for (const auto& c : k.components)
      std::printf("  %s %u %u %u", TypeName(c.type), c.field, c.offset,
                  c.width);
    std::printf("\n");
  }
}

// The records in physical order; the failure of a read that cut them short.
rt::Status PrintRecords(rt::DataFile& f) {
  const rt::FileDef& def = f.def();
  std::vector<size_t> widths;
  std::string head = "pointer";
  for (const rt::FieldDef& fd : def.fields) {
    // A group repeats its members; the members are listed.
    if (fd.type == rt::FieldType::kGroup) continue;
    widths.push_back(std::max(fd.name.size(), ValueWidth(fd)));
    head += " | " + Column(std::string(fd.name), widths.back(), false);
  }
  std::printf("\nrecords in physical order\n%s\n", head.c_str());
  rt::RecordBuffer& rec = f.buffer();
  uint32_t count = 0;
  f.SetPhysical();
  while (f.Next().ok()) {
    ++count;
    char ptr[16];
    std::snprintf(ptr, sizeof ptr, "%7u", f.Pointer());
    std::string line = ptr;
    size_t col = 0;
    for (const rt::FieldDef& fd : def.fields) {
      if (fd.type == rt::FieldType::kGroup) continue;
      bool number = fd.type != rt::FieldType::kString;
      line += " | " + Column(FieldValue(fd, rec), widths[col++], number);
    }
    std::printf("%s\n", line.c_str());
  }
  if (rt::ErrorCode() != rt::kRecordNotAvailable)
    return rt::Status(rt::ErrorCode(), rt::ErrorText());
  std::printf("%u records\n", count);
  return rt::Status::OK();
}

// Every stored file of the evidence store against its record's SHA-256 and
// size; false when a file is missing or changed. Unreferenced files are
// named but are no damage: the next reorganisation removes them; files that
// are not HINV's are named and left alone.
bool CheckEvidenceStore() {
  const bool was_open = data::EVIDENCE.is_open();
  rt::Status s = data::EVIDENCE.Open();
  if (s.code() == rt::kFileAlreadyOpen) s = rt::Status::OK();
  // An unsound EVIDENCE.DAT has been reported with the files.
  if (!s.ok()) return true;
  household::StoreReport report;
  s = household::CheckStore(&report);
  if (!was_open) data::EVIDENCE.Close();
  if (!s.ok()) {
    std::printf("%-12s %d %s\n", "evidence/", s.code(), s.text().c_str());
    return false;
  }
  for (const std::string& name : report.missing)
    std::printf("evidence/%s  missing\n", name.c_str());
  for (const std::string& name : report.changed)
    std::printf("evidence/%s  changed\n", name.c_str());
  for (const std::string& name : report.unreferenced)
    std::printf("evidence/%s  unreferenced (removed at the next reorganise)\n",
                name.c_str());
  for (const std::string& name : report.foreign)
    std::printf("evidence/%s  not HINV's: left alone\n", name.c_str());
  for (uint32_t ref : report.without_item)
    std::printf("evidence for item %u, which no longer exists\n", ref);
  std::printf(
      "%-12s %8zu missing %zu changed %zu unreferenced %zu not "
      "HINV's  %s\n",
      "evidence/", report.missing.size(), report.changed.size(),
      report.unreferenced.size(), report.foreign.size(),
      report.sound() ? "ok" : "stored files damaged");
  return report.sound();
}

}  // namespace

int RunCheck(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::printf(
        "usage: hinv check [DIR]\n"
        "Opens the seven data files of DIR (default: the current folder) as\n"
        "HINV does at start-up, creating missing files and rebuilding keys\n"
        "that must be rebuilt, checks every key page and walks every key,\n"
        "rebuilding keys found damaged or disagreeing with the records, and\n"
        "prints one line per file: its name, records, keys, and \"ok\" (with\n"
        "what was repaired) or the error; files of an older format are\n"
        "upgraded, and each damaged record (a slot whose checksum fails) is\n"
        "listed by its slot. Then it verifies every file of DIR/evidence\n"
        "against the SHA-256 and size its evidence records hold, and names\n"
        "each stored file that is missing, changed, or used by no record;\n"
        "a file there that HINV did not make is named and left alone, and\n"
        "evidence kept for an item that no longer exists is listed.\n"
        "The exit status is 0 when all seven files and the stored evidence\n"
        "are sound or were repaired, 1 when one stays damaged or is "
        "refused.\n"
        "On a folder that cannot be written nothing is created or repaired:\n"
        "what would need it is reported, and the exit status is 1.\n");
    return 0;
  }
  if (argc > 2) {
    std::fprintf(stderr, "usage: hinv check [DIR]\n");
    return 2;
  }
  FolderScope folder(argc == 2 ? argv[1] : ".");
  // The folder first: a program that has it checks every file, one that
  // finds it taken touches none (even once the other has finished).
  const rt::Status taken = rt::DataFile::TakeFolder();
  bool all_sound = true;
  const bool item_was_open = data::ITEM.is_open();
  for (rt::DataFile* f : data::EveryFile()) {
    bool was_open = f->is_open();
    rt::Status s = taken.ok() ? f->Open() : taken;
    std::string note;
    if (s.code() == rt::kFileAlreadyOpen) s = rt::Status::OK();
    if (s.code() == rt::kFileNotFound) {
      s = f->Create();
      note = " (created)";
    }
    if (s.code() == rt::kRebuildKeys) {
      s = f->BuildKeys();
      note = " (keys rebuilt)";
    }
    if (s.ok() && f->UpgradedFrom() != 0)
      note = " (upgraded from format " + std::to_string(f->UpgradedFrom()) +
             ")" + note;
    if (s.ok() && f->VersionUpgradedFrom() != 0)
      note = " (upgraded from version " +
             std::to_string(f->VersionUpgradedFrom()) + ")" + note;
    std::string result;
    if (s.ok()) {
      std::string fault = RepairKeys(*f, &note);
      std::string damaged = DamagedRecordsText(*f);
      if (fault.empty() && !damaged.empty()) {
        // A damaged record cannot be mended without losing it: it stays,
        // and is listed.
        result = damaged + note;
        all_sound = false;
      } else if (fault.empty() && f->read_only() && !note.empty()) {
        // Repaired in memory for this run only: the folder stays as it was.
        result = NotRepairedHere(note);
        all_sound = false;
      } else if (fault.empty()) {
        result = "ok" + note;
      } else {
        result = "keys disagree: " + fault;
        all_sound = false;
      }
    } else {
      char code[16];
      std::snprintf(code, sizeof code, "%d ", s.code());
      result = code + s.text();
      all_sound = false;
    }
    std::printf("%-12s %8u records %2zu keys  %s\n",
                std::string(f->def().file_name).c_str(), f->Records(),
                f->def().keys.size(), result.c_str());
    for (uint32_t slot : f->DamagedSlots())
      std::printf("  damaged record in slot %u (checksum fails)\n", slot);
    // ITEM.DAT stays open for the evidence check: it says which items are
    // gone.
    if (!was_open && f != &data::ITEM) f->Close();
  }
  if (!CheckEvidenceStore()) all_sound = false;
  if (!item_was_open) data::ITEM.Close();
  return all_sound ? 0 : 1;
}

int RunDump(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::printf(
        "usage: hinv dump FILE\n"
        "Prints a HINV data file (for example data/ITEM.DAT): its\n"
        "self-description (attribute byte, counts, every field and key\n"
        "entry), then every record in physical order, a field per column.\n"
        "Dates show as dd/mm/yyyy and times as hh:mm:ss beside the stored\n"
        "numbers; money with its decimal point.\n"
        "No record is changed.\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: hinv dump FILE\n");
    return 2;
  }
  std::string path = argv[1];
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name =
      Upper(slash == std::string::npos ? path : path.substr(slash + 1));
  if (name.find('.') == std::string::npos) name += ".DAT";
  rt::DataFile* file = nullptr;
  for (rt::DataFile* f : data::EveryFile())
    if (name == f->def().file_name) file = f;
  if (!file) {
    std::fprintf(stderr, "hinv dump: %s is not one of the seven data files\n",
                 path.c_str());
    return 2;
  }
  FolderScope folder(dir);
  // The description is read before the file is opened: a switch cut short
  // is completed first, as the open would.
  rt::Status s = rt::SettleFolderAndSay(dir);
  rt::StoredDescription desc;
  if (s.ok())
    s = rt::ReadStoredDescription(rt::Env::Default(), file->path(), &desc);
  if (!s.ok()) {
    std::fprintf(stderr, "hinv dump: %s: %d %s\n", file->path().c_str(),
                 s.code(), s.text().c_str());
    return 1;
  }
  PrintDescription(file->path(), desc);
  bool was_open = file->is_open();
  s = file->Open();
  // Stale keys do not matter: the records are read in physical order.
  if (!s.ok() && s.code() != rt::kRebuildKeys &&
      s.code() != rt::kFileAlreadyOpen) {
    std::fprintf(stderr, "hinv dump: %s: %d %s\n", file->path().c_str(),
                 s.code(), s.text().c_str());
    return 1;
  }
  s = PrintRecords(*file);
  if (!was_open) file->Close();
  if (!s.ok()) {
    std::fprintf(stderr, "hinv dump: %s: %d %s\n", file->path().c_str(),
                 s.code(), s.text().c_str());
    return 1;
  }
  return 0;
}

}  // namespace hinv::app
