// `hinv claim --date DD/MM/YYYY [--location NAME | --owner NAME | --cover
// NAME] [--basis new|indemnity --depreciation PCT] [--ref TEXT] [--to
// DEVICE] [DIR]`: the Claim Schedule without the screen, through the same
// run as the main menu's; `--to FILE.csv` writes its rows as CSV instead.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/report_cli.h"
#include "app/tools.h"
#include "data/files.h"
#include "data/globals.h"
#include "exchange/formats.h"
#include "household/damaged.h"
#include "household/dimensions.h"
#include "household/references.h"
#include "reports/claim_schedule.h"
#include "runtime/base/values.h"
#include "runtime/print/report.h"

namespace hinv::app {

namespace {

using data::G;

constexpr const char* kUsage =
    "usage: hinv claim --date DD/MM/YYYY [--location NAME | --owner NAME | "
    "--cover NAME]\n"
    "                  [--basis new|indemnity --depreciation PCT] [--ref "
    "TEXT] [--to DEVICE] [DIR]\n";

void PrintHelp() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Prints the Claim Schedule of the main menu (F6) without the screen:\n"
      "the items held on the date of loss, in the whole household or in one\n"
      "location, of one owner or of one insurance type, valued new for old\n"
      "or at indemnity (less PCT % a year of age, 0 to 100), with each\n"
      "insurance type's policy in force that day and its settlement. Each\n"
      "item shows its reference and how many pieces of evidence are kept\n"
      "with it; the schedule ends with the index of that evidence (item\n"
      "reference, kind, original name, first 12 characters of the SHA-256).\n"
      "--ref TEXT (up to 20 characters) is printed on every page.\n"
      "--to DEVICE names the device as Report Device does (a file, +FILE,\n"
      "a name ending in .pdf, PRN, NUL); a name ending in .csv writes the\n"
      "schedule as CSV: a row per item claimed (with its reference and\n"
      "number of pieces of evidence) and a row per insurance type's\n"
      "settlement. Without --to: the folder's own device,\n"
      "virtual/print in DIR (default: the current folder).\n"
      "Exit status: 0 printed, 1 the files or the device failed, 2 bad\n"
      "arguments (nothing is printed).\n",
      stdout);
}

// Returns the exit status for bad arguments, so a caller can report and leave in one statement.
int Usage(const std::string& why) {
  std::fprintf(stderr, "hinv claim: %s\n", why.c_str());
  return 2;
}

// DD/MM/YYYY (one-digit day and month too), a real day of 1900-2099.
bool ParseDate(const std::string& text, int32_t* day_number) {
  int d = 0, m = 0, y = 0;
  char tail = 0;
  // The %c matches only when something follows the year, which makes the count 4. So 05/03/2024
  // gives 3 and passes, while 05/03/2024x gives 4 and is refused.
  if (std::sscanf(text.c_str(), "%2d/%2d/%4d%c", &d, &m, &y, &tail) != 3)
    return false;
  // The shortest form allowed, such as 1/2/2024, has 8 characters.
  if (text.size() < 8 || y < 1900 || y > 2099 || m < 1 || m > 12 || d < 1)
    return false;
  // Day and month limits alone would let 31/04/2024 through. Turning the date into a day number
  // and back gives another date for a day the month lacks, so the comparison refuses it.
  const int32_t n = rt::DayNumber(d, m, y);
  const rt::Ymd back = rt::DateOf(n);
  if (back.day != d || back.month != m || back.year != y) return false;
  *day_number = n;
  return true;
}

bool ParsePercent(const std::string& text, int* percent) {
  // At most three digits keeps v at 999 or less, so the sum below cannot overflow. Signs, spaces
  // and decimals fail the digit test.
  if (text.empty() || text.size() > 3) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 100) return false;
  *percent = v;
  return true;
}

bool EndsWithCsv(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // Setting this bit turns ASCII capitals into small letters and leaves the full stop as it is, so
  // LOSS.CSV matches too.
  for (char& c : end) c = static_cast<char>(c | 0x20);
  return end == ".csv";
}

// The scope's record found by name: its identifier and name.
bool FindScope(rpt::ClaimRequest* r, const std::string& name) {
  // The whole household has no record to look up, so scope_id and scope_name stay untouched. For
  // the other scopes the files must already be open.
  if (r->scope == rpt::ClaimScope::kHousehold) return true;
  const household::Dimension d = rpt::DimensionOf(r->scope);
  if (!household::FindByName(d, name).ok()) return false;
  r->scope_id = household::RecordId(d);
  // The name comes from the record found, not from what was typed, so the schedule shows the
  // stored spelling.
  r->scope_name = household::Info(d).reference->name_field->get();
  return true;
}

// Used only after FindScope has failed, which it cannot do for the whole household, so the last
// case stands for the cover scope.
const char* ScopeWord(rpt::ClaimScope s) {
  return s == rpt::ClaimScope::kLocation ? "location"
         : s == rpt::ClaimScope::kOwner  ? "owner"
                                         : "insurance type";
}

// What the command line asked for. The have_ flags tell an option that was given from one left at
// its default; a depreciation of 0 is valid, so the percentage alone could not show it.
struct Arguments {
  rpt::ClaimRequest request;
  std::string scope_name;  // cp437, as typed
  std::string to;          // cp437
  std::string dir = ".";
  bool have_date = false;
  bool have_basis = false;
  bool have_depreciation = false;
};

// Parses the arguments; an empty string, or why they are wrong.
std::string Parse(const std::vector<std::string>& args, Arguments* a) {
  bool have_dir = false;
  bool have_scope = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool option = arg.rfind("--", 0) == 0;
    // The value is taken before the option's name is looked at. An unknown option at the end is
    // therefore reported as needing a value, and one with a value after it as unexpected. A value
    // may itself begin with two dashes.
    if (option && i + 1 >= args.size()) return arg + " needs a value";
    const std::string value = option ? args[i + 1] : "";
    if (option) ++i;
    if (arg == "--date") {
      if (!ParseDate(value, &a->request.loss_date))
        return "'" + value + "' is not a date (DD/MM/YYYY, 1900 to 2099)";
      a->have_date = true;
    } else if (arg == "--location" || arg == "--owner" || arg == "--cover") {
      if (have_scope) return "give one of --location, --owner and --cover";
      have_scope = true;
      a->request.scope = arg == "--location" ? rpt::ClaimScope::kLocation
                         : arg == "--owner"  ? rpt::ClaimScope::kOwner
                                             : rpt::ClaimScope::kCover;
      // ArgumentText gives the cp437 form that the search needs and fails for text it cannot
      // convert; a name of blanks alone is refused as well.
      if (!ArgumentText(value, &a->scope_name) || rt::Trim(value).empty())
        return "'" + value + "' is no name HINV can keep";
    } else if (arg == "--basis") {
      if (value != "new" && value != "indemnity")
        return "--basis is new or indemnity, not '" + value + "'";
      a->request.basis = value == "new" ? household::Basis::kNewForOld
                                        : household::Basis::kIndemnity;
      a->have_basis = true;
    } else if (arg == "--depreciation") {
      if (!ParsePercent(value, &a->request.percent))
        return "--depreciation is a whole percentage from 0 to 100, not '" +
               value + "'";
      a->have_depreciation = true;
    } else if (arg == "--ref") {
      // The length is measured on the converted text, where each character is one byte, so an
      // accented letter counts once and not as two UTF-8 bytes.
      if (!ArgumentText(value, &a->request.reference) ||
          a->request.reference.size() > 20)
        return "--ref is up to 20 characters HINV can keep";
    } else if (arg == "--to") {
      if (!ArgumentText(value, &a->to) || value.empty())
        return "'" + value + "' is no device name HINV can keep";
    } else if (option || have_dir) {
      // Reached by an unknown option or a second folder. An argument with a single dash is no
      // option here and would be taken as the folder.
      return "unexpected '" + arg + "'";
    } else {
      a->dir = arg;
      have_dir = true;
    }
  }
  if (!a->have_date) return "--date DD/MM/YYYY is needed";
  // These checks wait until all arguments are read, so the options may come in any order.
  // Depreciation and the indemnity basis must come together or not at all.
  const bool indemnity = a->request.basis == household::Basis::kIndemnity;
  if (indemnity && !a->have_depreciation)
    return "--basis indemnity needs --depreciation PCT";
  if (!indemnity && a->have_depreciation)
    return "--depreciation goes with --basis indemnity";
  return "";
}

// ------------------------------------------------------------ CSV

std::string Field(const std::string& utf8) {
  // A field is quoted only when it holds a comma, a quote or a line break, and inner quotes are
  // doubled: 5" pipe becomes "5"" pipe".
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Drops the blanks that pad a stored field, then converts it to UTF-8 and quotes it where needed.
std::string Text(const std::string& cp437) {
  return Field(rt::Cp437ToUtf8(rt::TrimRight(cp437)));
}

// Both kinds of row share these 20 columns. A column added or moved here needs the same change in
// Item and Settlement, which write their empty columns as bare commas.
constexpr const char* kCsvHeader =
    "row,insurance type,location,owner,description,serial number,acquired,"
    "value,policy,insurer,sum insured,excess,claimed,value at risk,average,"
    "after average,at most sum insured,settlement,reference,evidence\r\n";

// Collects the rows that the report run hands over. The text starts with the header, so a claim
// with no rows still gives a valid file.
class CsvRows : public rpt::ClaimRows {
 public:
  // Fills the first eight columns and the last two; the ten from policy to settlement stay empty.
  // A negative evidence count means the number is not known and is written as a question mark.
  void Item(const rpt::ClaimItemRow& r) override {
    out_ += "item," + Text(r.cover) + "," + Text(r.location) + "," +
            Text(r.owner) + "," + Text(r.description) + "," + Text(r.serial) +
            "," + exchange::DateText(r.acquired) + "," +
            exchange::MoneyText(r.value) + ",,,,,,,,,,," +
            std::to_string(r.reference) + "," +
            (r.evidence < 0 ? "?" : std::to_string(r.evidence)) + "\r\n";
  }
  // Leaves the six item columns from location to value empty, and the last two. Without a policy
  // in force the policy column says so, and insurer, sum insured, excess and the two limited
  // amounts are left blank.
  void Settlement(const rpt::ClaimSettlementRow& r) override {
    const household::Settlement& s = r.settlement;
    out_ += "settlement," + Text(r.cover) + ",,,,,,,";
    if (r.policy.in_force) {
      out_ += Text(r.policy.number) + "," + Text(r.policy.insurer) + "," +
              exchange::MoneyText(r.policy.sum_insured) + "," +
              exchange::MoneyText(r.policy.excess);
    } else {
      out_ += "NO POLICY IN FORCE,,,";
    }
    out_ += "," + exchange::MoneyText(s.claimed) + "," +
            exchange::MoneyText(s.at_risk) + "," + (s.average ? "yes" : "no") +
            "," +
            (r.policy.in_force ? exchange::MoneyText(s.averaged) + "," +
                                     exchange::MoneyText(s.capped)
                               : std::string(",")) +
            "," + exchange::MoneyText(s.payable) + ",,\r\n";
  }
  const std::string& text() const { return out_; }

 private:
  std::string out_ = kCsvHeader;
};

// Writes the file beside its name and puts it in place once complete.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  // The temporary file lies in the same folder as the target, because rename works only within one
  // file system. A reader then sees either the old file or the whole new one.
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "hinv claim: %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  // mkostemp creates the file for its owner alone, so the usual reading rights are set here. The
  // fsync comes before the rename, so that the name never points at bytes not yet on the disk.
  bool ok = ::write(fd, bytes.data(), bytes.size()) ==
                static_cast<ssize_t>(bytes.size()) &&
            ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  // Kept at once, since close and unlink may change errno before it is printed.
  int err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  // After a failure the temporary file is removed, and a file already under the wanted name keeps
  // its contents.
  if (!ok) {
    ::unlink(temp.c_str());
    std::fprintf(stderr, "hinv claim: %s: %s\n", path.c_str(),
                 std::strerror(err));
  }
  return ok;
}

}  // namespace

int RunClaimTool(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    // Help wins wherever it stands, even where it would be the value of another option.
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    }
  }
  Arguments a;
  const std::string wrong = Parse(args, &a);
  if (!wrong.empty()) return Usage(wrong);
  const bool csv = EndsWithCsv(a.to);
  // For CSV the printed schedule goes to NUL and is thrown away; the run is still needed, because
  // it is what feeds CsvRows.
  const std::string device = csv ? "NUL" : CommandLineDevice(a.to, a.dir);
  if (IsScreenDevice(device))
    return Usage("CON is the screen; name a file with --to");
  PrepareDevice(device);

  if (!OpenHousehold("hinv claim", a.dir, true)) return 1;
  // The name can be looked up only once the files are open, so this bad argument is found late,
  // and the household has to be closed before leaving.
  if (!FindScope(&a.request, a.scope_name)) {
    CloseHousehold();
    return Usage(std::string("no ") + ScopeWord(a.request.scope) + " named '" +
                 rt::Cp437ToUtf8(a.scope_name) + "' in " + a.dir);
  }
  ReportDeviceErrorsTo("hinv claim");
  rt::StagedOutput staged;
  std::string staged_device;
  // The report is printed to a staged device first; CommitOutput puts it in place after the run.
  if (!StageOutput(device, &staged, &staged_device)) {
    CloseHousehold();
    return 1;
  }
  // The run takes its device from this global, so the old value is kept and put back afterwards.
  const std::string saved_device = G.REPORT_DEVICE;
  G.REPORT_DEVICE = staged_device;
  CsvRows rows;
  rpt::RunClaim(a.request, csv ? &rows : nullptr);
  G.REPORT_DEVICE = saved_device;
  rt::SetDeviceErrorReporter(nullptr);
  // The schedule says so at its foot; the CSV rows cannot, so the line
  // goes to standard error for both.
  const std::string damaged = household::DamagedExcluded(data::ITEM);
  if (!damaged.empty())
    std::fprintf(stderr, "hinv claim: %s (hinv check lists them)\n",
                 damaged.c_str());
  for (const std::string& doubt : household::DamagedClaimTerms())
    std::fprintf(stderr, "hinv claim: %s (hinv check lists them)\n",
                 doubt.c_str());
  CloseHousehold();
  if (!CommitOutput(&staged)) return 1;
  if (!csv) return 0;
  const std::string path = rt::Cp437ToUtf8(a.to);
  // Checked before WriteWhole, whose rename would put the CSV in place of a data file.
  if (rt::IsOwnFile(path)) {
    std::fprintf(stderr, "hinv claim: %s is one of HINV's own files\n",
                 path.c_str());
    return 1;
  }
  if (!WriteWhole(path, rows.text())) return 1;
  return 0;
}

}  // namespace hinv::app
