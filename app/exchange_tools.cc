// `hinv export`, `hinv import`, `hinv backup`, `hinv restore` and
// `hinv verify`: the household out of and into a data folder, and whole
// folders into and out of checked archives.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/report_cli.h"
#include "app/tool_support.h"
#include "app/tools.h"
#include "exchange/backup.h"
#include "exchange/export.h"
#include "exchange/import.h"

namespace hinv::app {

namespace {

// One tool's texts. The name goes into error messages, the synopsis follows "hinv " both in the
// help and in a refusal, and the help is printed as it stands, so it must end with its own
// newline.
struct Usage {
  const char* name;
  const char* synopsis;
  const char* help;
};

// Prints the help (exit 0) or refuses a bad call (exit 2); -1 to go on.
int CheckCall(const Usage& u, int argc, char** argv, int least, int most) {
  // Help comes before the count, so `hinv restore --help` exits 0 although it has too few
  // arguments.
  if (WantsHelp(argc, argv)) {
    std::printf("usage: hinv %s\n%s", u.synopsis, u.help);
    return 0;
  }
  // argv[0] is the tool's name and no argument: least 1 and most 2 let argc 2 or 3 through.
  if (argc - 1 < least || argc - 1 > most) {
    std::fprintf(stderr, "usage: hinv %s\n", u.synopsis);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    // Callers take their own option out first, so whatever still begins with two dashes is unknown
    // here. A single "-" or "-x" passes as a name, and an empty argument stops at the first test,
    // before its second character is read. A file named "--x" has to be given as "./--x".
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "hinv %s: unknown option %s\n", u.name, argv[i]);
      return 2;
    }
  }
  // No exit status is negative, so callers tell "go on" from "done" by testing for 0 or more.
  return -1;
}

// Returns 1 so that a caller can end with it directly: 1 is work that failed, 2 a call that
// CheckCall refused.
int Failed(const char* tool, const rt::Status& s) {
  std::fprintf(stderr, "hinv %s: %s\n", tool, s.text().c_str());
  return 1;
}

// The option named here is matched by its own literal in RunBackup; renaming it means changing
// both, and the hint RunBackup adds to a refusal.
const Usage kBackup = {
    "backup", "backup [--allow-damaged-evidence] FILE [DIR]",
    "Writes one archive FILE (.tar.zst or .tar.gz) with the data files of\n"
    "DIR (default: the current folder), its evidence/ and a MANIFEST of\n"
    "each file's SHA-256, size and record count, the program version and\n"
    "the date. The files are locked while they are read, so the backup is\n"
    "refused while HINV runs on DIR. The archive is written under a\n"
    "temporary name and renamed when whole.\n"
    "Each stored evidence file is checked against the SHA-256 and size its\n"
    "record holds: one that is missing or changed is named on standard\n"
    "error and nothing is written (exit status 1), unless\n"
    "--allow-damaged-evidence is given: then the backup is written with\n"
    "such files as found and names them in its MANIFEST, and verify and\n"
    "restore name them again.\n"};
const Usage kRestore = {
    "restore", "restore FILE DIR",
    "Checks every SHA-256 and every data file of the backup FILE, then\n"
    "writes its files into DIR, which must be empty or not exist. A damaged,\n"
    "cut or foreign archive is refused and DIR is left as it was. Evidence\n"
    "the backup names as damaged when it was made is restored as it was\n"
    "carried and named on standard error.\n"};
const Usage kVerify = {
    "verify", "verify FILE",
    "Makes the checks of restore on the backup FILE and writes nothing;\n"
    "prints one line per file, exit status 0 when the backup is sound. A\n"
    "backup made with stored evidence missing or changed names each such\n"
    "file and has exit status 1.\n"};

const Usage kExport = {
    "export", "export [--skip-damaged] FILE [DIR]",
    "Writes the household of DIR (default: the current folder) to FILE.\n"
    "FILE ending in .json: all six files, every field and each record's\n"
    "number, losslessly (dates YYYY-MM-DD, times HH:MM:SS, money as decimal\n"
    "text). FILE ending in .csv: one row per item with HomeBox's column\n"
    "names (HB.location, HB.name, HB.purchase_price, ...). A cell that a\n"
    "spreadsheet would take for a formula is written with a leading '.\n"
    "A damaged record (its checksum wrong) cannot be exported: each file\n"
    "with damaged records is named on standard error with their slots, and\n"
    "nothing is written (exit status 1) unless --skip-damaged is given,\n"
    "which writes the rest and ends with exit status 0.\n"};
const Usage kImport = {
    "import", "import [--skip-bad] FILE [DIR]",
    "Reads HINV's JSON or CSV, or HomeBox's CSV or TSV, into the household\n"
    "of DIR (default: the current folder). Locations, owners and cover\n"
    "types are found by name or created; a JSON import into an empty\n"
    "folder keeps every record's number. Every row is checked as the item\n"
    "form checks it; a refused row is reported as FILE:LINE: column: why\n"
    "and nothing is imported unless --skip-bad is given. A row equal to an\n"
    "item already there is skipped, so importing a file twice adds nothing.\n"
    "Ends with one line of counts.\n"};

}  // namespace

// The option may stand anywhere: `export a.csv --skip-damaged home` leaves args as export, a.csv,
// home, and the positions are read from that.
int RunExport(int argc, char** argv) {
  bool skip_damaged = false;
  // Keeps argv[0], so that args has the same indexes as argv and CheckCall can count it the same
  // way. It borrows argv's pointers and has no closing null; its size is the only end.
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip-damaged") == 0)
      skip_damaged = true;
    else
      args.push_back(argv[i]);
  }
  // Has to follow the loop above: with the option still in the list it would count as an argument
  // and be refused as unknown.
  int early = CheckCall(kExport, int(args.size()), args.data(), 1, 2);
  if (early >= 0) return early;
  // CheckCall has left two or three entries; the third is DIR.
  const std::string dir = args.size() == 3 ? args[2] : ".";
  std::string summary;
  std::vector<std::string> damaged;
  rt::Status s =
      exchange::ExportFolder(dir, args[1], skip_damaged, &damaged, &summary);
  // Named before the status is looked at, because a refused export is when the user needs the list
  // of damaged files.
  for (const std::string& line : damaged)
    std::fprintf(stderr, "hinv export: %s\n", line.c_str());
  // Keys that could not be rebuilt were said already, once.
  if (!s.ok() && KeysNotRebuilt()) return 1;
  // A failure with its own message. The test above returns the same status 1 silently, so that one
  // fault is not told twice.
  if (!s.ok()) return Failed("export", s);
  std::printf("%s\n", summary.c_str());
  return 0;
}

int RunImport(int argc, char** argv) {
  exchange::ImportOptions options;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip-bad") == 0)
      options.skip_bad = true;
    else
      args.push_back(argv[i]);
  }
  int early = CheckCall(kImport, int(args.size()), args.data(), 1, 2);
  if (early >= 0) return early;
  const std::string dir = args.size() == 3 ? args[2] : ".";
  exchange::ImportResult r;
  rt::Status s = exchange::ImportFile(args[1], dir, options, &r);
  // Printed without the "hinv import:" prefix, so each problem keeps the form the help promises.
  // They come before the status test, as they explain a refusal.
  for (const std::string& p : r.problems)
    std::fprintf(stderr, "%s\n", p.c_str());
  if (!s.ok()) return Failed("import", s);
  if (!r.ignored_columns.empty()) {
    // The separator goes in front of each name but the first: A and B give "A, B".
    std::string list;
    for (const std::string& c : r.ignored_columns)
      list += (list.empty() ? "" : ", ") + c;
    std::printf("Columns ignored: %s\n", list.c_str());
  }
  if (r.evidence_left > 0)
    std::printf(
        "Evidence not imported: %d %s listed with the items added (the "
        "JSON says what each was, not its file; hinv backup and restore "
        "keep the files)\n",
        r.evidence_left, r.evidence_left == 1 ? "piece" : "pieces");
  // Refused rows alone do not change the exit status once ImportFile has succeeded; this count and
  // the problems above are where they show.
  std::printf(
      "%d added, %d skipped (already there), %d refused, %d reference "
      "records created\n",
      r.added, r.skipped, r.refused, r.created);
  return 0;
}

// The text in when is joined directly to the damage, so it must bring its own leading space or be
// empty. An empty list prints nothing.
void SayDamage(const char* tool,
               const std::vector<exchange::ManifestDamage>& damaged,
               const char* when) {
  for (const exchange::ManifestDamage& d : damaged)
    std::fprintf(stderr, "hinv %s: %s%s\n", tool,
                 exchange::DamageText(d).c_str(), when);
}

int RunBackup(int argc, char** argv) {
  exchange::BackupOptions options;
  std::vector<exchange::ManifestDamage> damaged;
  // The options hold only a pointer; the vector is declared outside them and must live until
  // BackupFolder has returned.
  options.damaged = &damaged;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--allow-damaged-evidence") == 0)
      options.allow_damaged_evidence = true;
    else
      args.push_back(argv[i]);
  }
  int early = CheckCall(kBackup, int(args.size()), args.data(), 1, 2);
  if (early >= 0) return early;
  const std::string dir = args.size() == 3 ? args[2] : ".";
  rt::Status s = exchange::BackupFolder(dir, args[1], options);
  // Said whether the backup was written or refused: in both cases the user must learn which
  // evidence files are affected.
  SayDamage("backup", damaged, "");
  if (!s.ok()) {
    // The hint is added only when damage was found and the option was not given. Other failures
    // keep their own text, and the status code stays the same.
    if (!damaged.empty() && !options.allow_damaged_evidence)
      s = rt::Status(s.code(), s.text() +
                                   "; nothing written (--allow-damaged-"
                                   "evidence writes it anyway)");
    return Failed("backup", s);
  }
  std::printf("Backup of %s written to %s\n", dir.c_str(), args[1]);
  return 0;
}

int RunRestore(int argc, char** argv) {
  // Both FILE and DIR are required; unlike backup, restore does not fall back to the current
  // folder. It takes no option, so each argument with two dashes is refused.
  int early = CheckCall(kRestore, argc, argv, 2, 2);
  if (early >= 0) return early;
  std::vector<exchange::ManifestDamage> damaged;
  rt::Status s = exchange::RestoreBackup(argv[1], argv[2], &damaged);
  if (!s.ok()) return Failed("restore", s);
  std::printf("Restored %s into %s\n", argv[1], argv[2]);
  // Reached only after a successful restore. Damage carried in the backup does not fail it: it is
  // named and the status stays 0.
  SayDamage("restore", damaged, " when the backup was made");
  return 0;
}

int RunVerify(int argc, char** argv) {
  int early = CheckCall(kVerify, argc, argv, 1, 1);
  if (early >= 0) return early;
  exchange::BackupContents contents;
  rt::Status s = exchange::ReadBackup(argv[1], &contents);
  if (!s.ok()) return Failed("verify", s);
  // Refers into contents, which must outlive each use of m below.
  const exchange::Manifest& m = contents.manifest;
  std::printf("%s: backup of %s, %s\n", argv[1], m.program.c_str(),
              m.date.c_str());
  for (const exchange::ManifestFile& f : m.files) {
    // A stored file carried as found, its bytes not those of its record.
    const char* state = "ok";
    // Matched by name. A damage entry that fits no file in the manifest marks no line here, but
    // SayDamage below still prints it.
    for (const exchange::ManifestDamage& d : m.damaged)
      if (d.name == f.name) state = "DAMAGED";
    // A negative count means that the file has none, so the column is left out; a data file with 0
    // records still shows its 0.
    if (f.records >= 0)
      std::printf("  %-14s %10llu bytes %8lld records  %s\n", f.name.c_str(),
                  (unsigned long long)f.size, (long long)f.records, state);
    else
      std::printf("  %-14s %10llu bytes  %s\n", f.name.c_str(),
                  (unsigned long long)f.size, state);
  }
  SayDamage("verify", m.damaged, " when the backup was made");
  // An archive that reads well still gives 1 when it carries damaged evidence, where RunRestore
  // gives 0 for the same archive.
  return m.damaged.empty() ? 0 : 1;
}

}  // namespace hinv::app
