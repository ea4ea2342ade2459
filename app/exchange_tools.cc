// `hinv export`, `hinv import`, `hinv backup`, `hinv restore` and
// `hinv verify`: the household out of and into a data folder, and whole
// folders into and out of checked archives.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/tool_support.h"
#include "app/tools.h"
#include "exchange/backup.h"
#include "exchange/export.h"
#include "exchange/import.h"

namespace hinv::app {

namespace {

struct Usage {
  const char* name;
  const char* synopsis;
  const char* help;
};

// Prints the help (exit 0) or refuses a bad call (exit 2); -1 to go on.
int CheckCall(const Usage& u, int argc, char** argv, int least, int most) {
  if (WantsHelp(argc, argv)) {
    std::printf("usage: hinv %s\n%s", u.synopsis, u.help);
    return 0;
  }
  if (argc - 1 < least || argc - 1 > most) {
    std::fprintf(stderr, "usage: hinv %s\n", u.synopsis);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "hinv %s: unknown option %s\n", u.name, argv[i]);
      return 2;
    }
  }
  return -1;
}

int Failed(const char* tool, const rt::Status& s) {
  std::fprintf(stderr, "hinv %s: %s\n", tool, s.text().c_str());
  return 1;
}

const Usage kBackup = {
    "backup", "backup FILE [DIR]",
    "Writes one archive FILE (.tar.zst or .tar.gz) with the data files of\n"
    "DIR (default: the current folder) and a MANIFEST of each file's\n"
    "SHA-256, size and record count, the program version and the date.\n"
    "The files are locked while they are read, so the backup is refused\n"
    "while HINV runs on DIR. The archive is written under a temporary name\n"
    "and renamed when whole.\n"};
const Usage kRestore = {
    "restore", "restore FILE DIR",
    "Checks every SHA-256 and every data file of the backup FILE, then\n"
    "writes its files into DIR, which must be empty or not exist. A damaged,\n"
    "cut or foreign archive is refused and DIR is left as it was.\n"};
const Usage kVerify = {
    "verify", "verify FILE",
    "Makes the checks of restore on the backup FILE and writes nothing;\n"
    "prints one line per file, exit status 0 when the backup is sound.\n"};

const Usage kExport = {
    "export", "export FILE [DIR]",
    "Writes the household of DIR (default: the current folder) to FILE.\n"
    "FILE ending in .json: all six files, every field and each record's\n"
    "number, losslessly (dates YYYY-MM-DD, times HH:MM:SS, money as decimal\n"
    "text). FILE ending in .csv: one row per item with HomeBox's column\n"
    "names (HB.location, HB.name, HB.purchase_price, ...). A cell that a\n"
    "spreadsheet would take for a formula is written with a leading '.\n"};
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

int RunExport(int argc, char** argv) {
  int early = CheckCall(kExport, argc, argv, 1, 2);
  if (early >= 0) return early;
  const std::string dir = argc == 3 ? argv[2] : ".";
  std::string summary;
  rt::Status s = exchange::ExportFolder(dir, argv[1], &summary);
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
  for (const std::string& p : r.problems)
    std::fprintf(stderr, "%s\n", p.c_str());
  if (!s.ok()) return Failed("import", s);
  if (!r.ignored_columns.empty()) {
    std::string list;
    for (const std::string& c : r.ignored_columns)
      list += (list.empty() ? "" : ", ") + c;
    std::printf("Columns ignored: %s\n", list.c_str());
  }
  std::printf(
      "%d added, %d skipped (already there), %d refused, %d reference "
      "records created\n",
      r.added, r.skipped, r.refused, r.created);
  return 0;
}

int RunBackup(int argc, char** argv) {
  int early = CheckCall(kBackup, argc, argv, 1, 2);
  if (early >= 0) return early;
  const std::string dir = argc == 3 ? argv[2] : ".";
  rt::Status s = exchange::BackupFolder(dir, argv[1]);
  if (!s.ok()) return Failed("backup", s);
  std::printf("Backup of %s written to %s\n", dir.c_str(), argv[1]);
  return 0;
}

int RunRestore(int argc, char** argv) {
  int early = CheckCall(kRestore, argc, argv, 2, 2);
  if (early >= 0) return early;
  rt::Status s = exchange::RestoreBackup(argv[1], argv[2]);
  if (!s.ok()) return Failed("restore", s);
  std::printf("Restored %s into %s\n", argv[1], argv[2]);
  return 0;
}

int RunVerify(int argc, char** argv) {
  int early = CheckCall(kVerify, argc, argv, 1, 1);
  if (early >= 0) return early;
  exchange::BackupContents contents;
  rt::Status s = exchange::ReadBackup(argv[1], &contents);
  if (!s.ok()) return Failed("verify", s);
  std::printf("%s: backup of %s, %s\n", argv[1],
              contents.manifest.program.c_str(),
              contents.manifest.date.c_str());
  for (const exchange::ManifestFile& f : contents.manifest.files) {
    if (f.records >= 0)
      std::printf("  %-14s %10llu bytes %8lld records  ok\n", f.name.c_str(),
                  (unsigned long long)f.size, (long long)f.records);
    else
      std::printf("  %-14s %10llu bytes  ok\n", f.name.c_str(),
                  (unsigned long long)f.size);
  }
  return 0;
}

}  // namespace hinv::app
