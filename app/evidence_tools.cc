// `hinv evidence add|list|missing`: the evidence kept with the items, from
// scripts, with the same checks and messages as the evidence list.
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
#include "exchange/formats.h"
#include "household/damaged.h"
#include "household/evidence.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"

namespace hinv::app {

namespace {

using household::EvidencePiece;

constexpr char kUsage[] =
    "usage: hinv evidence add REF FILE [--kind KIND] [--note TEXT] [DIR]\n"
    "       hinv evidence list [REF] [DIR]\n"
    "       hinv evidence missing [--over AMOUNT] [DIR]\n";

constexpr char kHelp[] =
    "Evidence (photos, receipts, valuations, manuals, other files) kept with\n"
    "the items of the data folder DIR (default: the current folder).\n"
    "\n"
    "add      copies FILE into DIR/evidence under its SHA-256 and records it\n"
    "         for the item with reference REF; KIND is Photo, Receipt,\n"
    "         Valuation, Manual or Other (default Other, a unique start will\n"
    "         do), TEXT a note of up to 40 characters. FILE is only read; a\n"
    "         missing, unreadable or non-regular file, or one over 100 MB, is\n"
    "         refused.\n"
    "list     prints the evidence of item REF, or of every item: reference,\n"
    "         kind, size, date added, the first 12 characters of the\n"
    "         SHA-256, original name and note; MISSING or CHANGED marks a\n"
    "         stored file removed or changed outside HINV, NO ITEM evidence\n"
    "         kept for an item that no longer exists.\n"
    "missing  lists the items worth more than AMOUNT (default 500.00) with\n"
    "         neither a receipt nor a photo.\n"
    "\n"
    "A REF is the item's reference number (\"Ref 1234\" on the screen): its\n"
    "record number, which stays with it for as long as it exists. The\n"
    "exit status is 0 on success, 1 when the work failed, 2 for bad\n"
    "arguments.\n";

// Returns the exit status for bad arguments, so that callers can report and leave in one
// statement.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// For work that failed after the arguments were accepted: one line on stderr and exit status 1.
int Fail(const rt::Status& s) {
  std::fprintf(stderr, "hinv evidence: %s\n", s.text().c_str());
  return 1;
}

bool ParseRef(const std::string& text, uint32_t* ref) {
  // Nine digits at most keep the value at or below 999999999, which fits in 32 bits without an
  // overflow check in the loop.
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  *ref = v;
  // Zero is no reference, which lets List use 0 to mean every item.
  return v != 0;
}

// "500", "500.5" or "500.00" as pence.
bool ParseAmount(const std::string& text, int64_t* pence) {
  const size_t dot = text.find('.');
  // With no dot, substr takes the whole text, because npos as a length means up to the end.
  const std::string whole = text.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  // Twelve digits of pounds times 100 fit easily in 64 bits. More than two decimals are refused
  // rather than rounded, and a sign fails the digit test below. "500.5" has its fraction padded to
  // "50" and gives 50050.
  if (whole.empty() || whole.size() > 12 || frac.size() > 2) return false;
  for (char c : whole + frac)
    if (c < '0' || c > '9') return false;
  while (frac.size() < 2) frac += '0';
  *pence = std::stoll(whole) * 100 + std::stoll(frac);
  return true;
}

// The date column: ten blanks for none.
std::string DateColumn(int32_t day) {
  return rt::Pad(exchange::DateText(day), 10);
}

// Puts the file service's folder back when the tool ends, and closes the
// files the tool opened.
class ToolFolder {
 public:
  explicit ToolFolder(const std::string& dir) : folder_(dir) {}
  // This body runs before folder_ is destroyed, so the files are closed while the tool's folder is
  // still in force.
  ~ToolFolder() {
    for (rt::DataFile* f : opened_) f->Close();
  }
  // Opens a file as start-up does; a missing EVIDENCE.DAT is created, a
  // missing ITEM.DAT is an error (there are no items to keep evidence for).
  rt::Status Open(rt::DataFile& f) {
    rt::Status s = f.Open();
    // A file that was open already counts as success but is not entered in opened_, so it stays
    // open for whoever opened it.
    if (s.code() == rt::kFileAlreadyOpen) return rt::Status::OK();
    // Each step works on the status the one before it left: a created file or rebuilt keys replace
    // the error with their own result, and only the final status decides.
    if (s.code() == rt::kFileNotFound && &f == &data::EVIDENCE) s = f.Create();
    if (s.code() == rt::kRebuildKeys) s = f.BuildKeys();
    if (s.ok()) {
      // An upgrade notice goes to stderr, so a script reading the listing from stdout does not see
      // it.
      const std::string upgraded = UpgradeText(f);
      if (!upgraded.empty())
        std::fprintf(stderr, "hinv evidence: %s\n", upgraded.c_str());
      opened_.push_back(&f);
      return s;
    }
    // The path is put in front because the caller opens two files and prints only this text.
    return rt::Status(s.code(), f.path() + ": " + s.text());
  }

 private:
  FolderScope folder_;
  // Files this object opened itself, and so has to close.
  std::vector<rt::DataFile*> opened_;
};

// "  NO ITEM" for evidence whose item is gone (ITEM.DAT open).
const char* ItemMark(const EvidencePiece& p) {
  bool gone = false;
  // A lookup that fails gives no mark: the item is called gone only when the answer is certain.
  return household::ItemIsGone(p.item_ref, &gone).ok() && gone ? "  NO ITEM"
                                                               : "";
}

const char* StateMark(const EvidencePiece& p) {
  // The stored file is looked up for each piece printed, so the mark tells its state at the time
  // of listing.
  switch (household::StoredStateOf(p)) {
    case rt::StoredState::kMissing:
      return "  MISSING";
    case rt::StoredState::kChanged:
      return "  CHANGED";
    case rt::StoredState::kSound:
      break;
  }
  return "";
}

// One line per piece, in columns padded for reading. The kind column is as wide as "Valuation",
// and %.12s cuts the hash to its first 12 characters. Name and note are converted from code page
// 437 to UTF-8 for the terminal.
void PrintPiece(const EvidencePiece& p) {
  std::printf("%6u  %-9s  %10u  %s  %.12s  %s", p.item_ref,
              std::string(data::KindName(p.kind)).c_str(), p.size,
              DateColumn(p.date_added).c_str(), p.sha256.c_str(),
              rt::Cp437ToUtf8(p.original_name).c_str());
  if (!p.note.empty()) std::printf("  (%s)", rt::Cp437ToUtf8(p.note).c_str());
  std::printf("%s%s\n", StateMark(p), ItemMark(p));
}

// Converts the whole text at once where possible. Otherwise it goes character by character, so
// that one unknown character costs a single '?' and not the entire note.
std::string ToCp437(const std::string& utf8) {
  std::string out;
  if (rt::Utf8ToCp437(utf8, &out)) return out;
  // Characters with no code page 437 byte show as '?'.
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    size_t n = 1;
    // The first byte of a UTF-8 sequence tells its length: from 0xF0 four bytes, from 0xE0 three,
    // from 0xC0 two, else one. The euro sign starts with 0xE2, so its three bytes become one '?'.
    // A sequence cut off at the end is harmless to substr, which stops at the end of the text.
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xF0)
      n = 4;
    else if (c >= 0xE0)
      n = 3;
    else if (c >= 0xC0)
      n = 2;
    std::string one;
    out += rt::Utf8ToCp437(utf8.substr(i, n), &one) ? one : "?";
    i += n;
  }
  return out;
}

// Checks reference, kind and note before opening the folder, so bad arguments return 2 without
// touching any data file. From there on failures return 1.
int Add(const std::vector<std::string>& args) {
  std::vector<std::string> pos;
  std::string kind_text = "Other", note;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kind" || args[i] == "--note") {
      if (i + 1 >= args.size()) return Usage();
      // Options may stand anywhere among the positional arguments. The word after one is taken as
      // its value whatever it looks like, and a repeated option overrides the earlier value.
      std::string& option = args[i] == "--kind" ? kind_text : note;
      option = args[i + 1];
      ++i;
    } else {
      pos.push_back(args[i]);
    }
  }
  uint32_t ref = 0;
  if (pos.size() < 2 || pos.size() > 3 || !ParseRef(pos[0], &ref))
    return Usage();
  const uint8_t kind = data::KindFromName(kind_text);
  if (kind == 0) {
    std::fprintf(stderr,
                 "hinv evidence: unknown kind '%s' (Photo, Receipt, "
                 "Valuation, Manual or Other)\n",
                 kind_text.c_str());
    return 2;
  }
  const std::string note_cp437 = ToCp437(note);
  // Measured after conversion, where each character is one byte; accented letters would count
  // double in UTF-8.
  if (note_cp437.size() > 40) {
    std::fprintf(stderr,
                 "hinv evidence: the note is longer than 40 characters\n");
    return 2;
  }
  ToolFolder folder(pos.size() == 3 ? pos[2] : ".");
  // ITEM.DAT comes first, so a folder without items is refused before an EVIDENCE.DAT could be
  // created in it.
  rt::Status s = folder.Open(data::ITEM);
  if (s.ok()) s = folder.Open(data::EVIDENCE);
  if (!s.ok()) return Fail(s);
  if (!household::GetItemByRef(ref).ok())
    return Fail(rt::Status(1, "no item with reference " + pos[0]));
  EvidencePiece piece;
  // AddEvidence fills piece, and the new entry is then printed in the same form as a line of the
  // list.
  s = household::AddEvidence(ref, pos[1], kind, note_cp437, &piece);
  if (!s.ok()) return Fail(s);
  PrintPiece(piece);
  return 0;
}

// With two arguments the first must be a reference. A single one is a reference if it parses as
// one and a folder if not: "12" lists item 12 of the current folder, while "./12" lists the folder
// of that name.
int List(const std::vector<std::string>& args) {
  if (args.size() > 2) return Usage();
  uint32_t ref = 0;
  std::string dir = ".";
  if (args.size() == 2) {
    if (!ParseRef(args[0], &ref)) return Usage();
    dir = args[1];
  } else if (args.size() == 1 && !ParseRef(args[0], &ref)) {
    dir = args[0];
  }
  ToolFolder folder(dir);
  rt::Status s = folder.Open(data::ITEM);
  if (s.ok()) s = folder.Open(data::EVIDENCE);
  if (!s.ok()) return Fail(s);
  std::vector<EvidencePiece> pieces;
  s = ref != 0 ? household::ItemEvidence(ref, &pieces)
               : household::AllEvidence(&pieces);
  if (!s.ok()) return Fail(s);
  for (const EvidencePiece& p : pieces) PrintPiece(p);
  return 0;
}

int Missing(const std::vector<std::string>& args) {
  // In pence: 500.00, the default given in the help.
  int64_t over = 50000;
  std::vector<std::string> pos;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--over") {
      if (i + 1 >= args.size() || !ParseAmount(args[i + 1], &over))
        return Usage();
      ++i;
    } else {
      pos.push_back(args[i]);
    }
  }
  if (pos.size() > 1) return Usage();
  ToolFolder folder(pos.empty() ? "." : pos[0]);
  rt::Status s = folder.Open(data::ITEM);
  if (s.ok()) s = folder.Open(data::EVIDENCE);
  if (!s.ok()) return Fail(s);
  // Holds record pointers for GetAt, not reference numbers; the reference is taken from the record
  // once it has been read.
  std::vector<uint32_t> items;
  s = household::ItemsMissingProof(over, &items);
  if (!s.ok()) return Fail(s);
  for (uint32_t pointer : items) {
    s = data::ITEM.GetAt(pointer);
    if (!s.ok()) return Fail(s);  // never a list silently short of an item
    // CurrentItemRef and the ITE fields describe the record that GetAt has just read, so they must
    // be used before another is fetched.
    std::printf("%6u  %12s  %s\n", household::CurrentItemRef(),
                exchange::MoneyText(data::ITE.VALUE).c_str(),
                rt::Cp437ToUtf8(rt::TrimRight(data::ITE.ITEM.get())).c_str());
  }
  // A damaged item cannot be read, so whether it has proof is unknown.
  const std::string damaged = household::DamagedExcluded(data::ITEM);
  if (!damaged.empty())
    std::fprintf(stderr, "hinv evidence: %s (hinv check lists them)\n",
                 damaged.c_str());
  return 0;
}

}  // namespace

int RunEvidence(int argc, char** argv) {
  // Skips argv[0], so the first element is the subcommand; argc must be at least 1.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is looked for before anything else and in every position, even where an option's value
  // would stand.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::printf("%s\n%s", kUsage, kHelp);
      return 0;
    }
  }
  if (args.empty()) return Usage();
  const std::string cmd = args[0];
  // The subcommands expect only their own arguments, so their positions start from 0.
  args.erase(args.begin());
  if (cmd == "add") return Add(args);
  if (cmd == "list") return List(args);
  if (cmd == "missing") return Missing(args);
  return Usage();
}

}  // namespace hinv::app
