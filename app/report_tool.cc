// `hinv report full|serial|cover NAME|owner NAME|location NAME [--to DEVICE]
// [DIR]`: one of the five reports without the screen, through the same
// report run as the main menu; the group is looked up by name instead of
// picked in its browse.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/report_cli.h"
#include "app/tools.h"
#include "data/files.h"
#include "data/globals.h"
#include "household/references.h"
#include "reports/report_run.h"
#include "runtime/base/values.h"
#include "runtime/print/report.h"

namespace hinv::app {

namespace {

using data::G;

constexpr const char* kUsage =
    "usage: hinv report full|serial|cover NAME|owner NAME|location NAME "
    "[--to DEVICE] [DIR]\n";

// One row for each report word. named decides both whether a name must follow the word and whether
// the group's browse is replaced for the run.
struct ReportKind {
  const char* word;
  const rpt::ReportDef* def;
  bool named;  // takes the group's name
};
const ReportKind kKinds[] = {
    {"full", &rpt::kFullInventory, false},
    {"serial", &rpt::kSerialNumbers, false},
    {"cover", &rpt::kByCover, true},
    {"owner", &rpt::kByOwner, true},
    {"location", &rpt::kByLocation, true},
};

void PrintHelp() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Prints one of the five reports of the main menu to the report\n"
      "device, byte for byte as the menu does:\n"
      "  full            the Full Inventory\n"
      "  serial          the items with serial numbers\n"
      "  cover NAME      the items of one insurance type, against its policy\n"
      "  owner NAME      the items of one owner\n"
      "  location NAME   the items of one location\n"
      "--to DEVICE names the device as Report Device does (a file, +FILE to\n"
      "add to it, a name ending in .pdf for an A4 PDF, PRN, NUL); without it\n"
      "the report goes to the folder's own device, virtual/print in DIR.\n"
      "DIR is the household's folder (default: the current folder).\n"
      "A report to a file is put in place only when it is whole; damaged\n"
      "keys met on the way are rebuilt at once (one line on standard error).\n"
      "Exit status: 0 printed, 1 the files or the device failed, 2 bad\n"
      "arguments (nothing is printed).\n",
      stdout);
}

// Returns the exit status for bad arguments, so a caller can give the reason and leave in one
// statement.
int Usage(const std::string& why) {
  std::fprintf(stderr, "hinv report: %s\n", why.c_str());
  return 2;
}

// The group of a grouped report, found by name in its reference file:
// leaves the record in the file's buffer, as the pick in its browse does.
bool FindGroup(rpt::Selection s, const std::string& name) {
  // Anything but kCover and kOwner ends up as kLocation, so this is meant for kinds whose named is
  // true; a report over all items has no group to look up.
  const household::Dimension d =
      s == rpt::Selection::kCover   ? household::Dimension::kCover
      : s == rpt::Selection::kOwner ? household::Dimension::kOwner
                                    : household::Dimension::kLocation;
  return household::FindByName(d, name).ok();
}

const char* GroupWord(rpt::Selection s) {
  return s == rpt::Selection::kCover   ? "insurance type"
         : s == rpt::Selection::kOwner ? "owner"
                                       : "location";
}

// The browse a grouped report calls: the group was found already.
bool GroupFound(ref::BrowseMode) { return true; }

}  // namespace

int RunReportTool(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is looked for in every position before anything else is checked, so it wins over bad
  // arguments.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    }
  }
  if (args.empty())
    return Usage("which report? full, serial, cover, owner or location");
  const ReportKind* kind = nullptr;
  for (const ReportKind& k : kKinds)
    if (args[0] == k.word) kind = &k;
  if (kind == nullptr) return Usage("no report named '" + args[0] + "'");
  size_t at = 1;
  std::string name;
  if (kind->named) {
    // A word that begins with "--" counts as a missing name: in "owner --to out.txt" the name was
    // left out, and "--to" must not be looked up as an owner.
    if (at >= args.size() || args[at].rfind("--", 0) == 0)
      return Usage(std::string("'") + kind->word + "' needs the " +
                   GroupWord(kind->def->selection) + "'s name");
    if (!ArgumentText(args[at], &name))
      return Usage("'" + args[at] + "' has characters HINV cannot keep");
    ++at;
  }
  std::string to;
  std::string dir = ".";
  bool have_dir = false;
  // With "cover Bicycles --to out.txt house", at starts at 2; --to takes two words and house
  // becomes dir. A second plain word is refused through have_dir, while a repeated --to replaces
  // the earlier device.
  for (; at < args.size(); ++at) {
    if (args[at] == "--to") {
      if (at + 1 >= args.size()) return Usage("--to needs a device name");
      // The increment moves at onto the device itself, so the message below quotes that word and
      // not "--to".
      if (!ArgumentText(args[++at], &to) || to.empty())
        return Usage("'" + args[at] + "' is no device name HINV can keep");
    } else if (args[at].rfind("--", 0) == 0 || have_dir) {
      return Usage("unexpected '" + args[at] + "'");
    } else {
      dir = args[at];
      have_dir = true;
    }
  }
  std::string device = CommandLineDevice(to, dir);
  if (IsScreenDevice(device))
    return Usage("CON is the screen; name a file with --to");
  PrepareDevice(device);

  if (!OpenHousehold("hinv report", dir)) return 1;
  const rpt::Selection selection = kind->def->selection;
  // The name can be checked only once the files are open. An unknown one is still an argument
  // error, so it ends with status 2, but the files have to be closed first.
  if (kind->named && !FindGroup(selection, name)) {
    CloseHousehold();
    return Usage(std::string("no ") + GroupWord(selection) + " named '" +
                 rt::Cp437ToUtf8(name) + "' in " + dir);
  }
  // Must come before StageOutput, whose error line uses the tool name set here, and before the
  // run, so that the failure flag starts out clear.
  ReportDeviceErrorsTo("hinv report");
  rt::StagedOutput staged;
  std::string staged_device;
  if (!StageOutput(device, &staged, &staged_device)) {
    CloseHousehold();
    return 1;
  }
  // RunReport takes no device argument; the device goes through the shared G. It is lent the
  // staged name for the run and given its old value back afterwards.
  const std::string saved_device = G.REPORT_DEVICE;
  G.REPORT_DEVICE = staged_device;
  rpt::Browse old = nullptr;
  if (kind->named) old = rpt::SetGroupBrowse(selection, &GroupFound);
  rpt::RunReport(*kind->def);
  if (kind->named) rpt::SetGroupBrowse(selection, old);
  G.REPORT_DEVICE = saved_device;
  // Removing the reporters does not clear the failure flag, which CommitOutput still reads below.
  rt::SetDeviceErrorReporter(nullptr);
  rpt::SetReadFailureReporter(nullptr);
  CloseHousehold();
  return CommitOutput(&staged) ? 0 : 1;
}

}  // namespace hinv::app
