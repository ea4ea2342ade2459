// hinv: the household inventory program, and its command-line tools.
//
//   hinv               runs HINV on the data files of the current folder
//   hinv check [DIR]   checks (and creates) the data files of a folder
//   hinv dump FILE     prints a data file
//   hinv demo N [DIR]  fills a folder with a believable household
//   hinv report ...    prints one of the five reports without the screen
//   hinv claim ...     prints the Claim Schedule without the screen
//   hinv evidence ...  adds and lists the evidence kept with the items
//   hinv --version     the version
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "app/backup_window.h"
#include "app/builtin_help.h"
#include "app/startup.h"
#include "app/tools.h"
#include "data/globals.h"
#include "runtime/base/values.h"
#include "runtime/print/output_wait.h"
#include "runtime/screen/help.h"
#include "runtime/screen/stop.h"
#include "runtime/screen/terminal.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/folder_lock.h"
#include "runtime/storage/folder_switch.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: hinv               run HINV on the data files of the current "
      "folder\n"
      "       hinv check [DIR]   open the data files of DIR, report each, "
      "create missing ones\n"
      "       hinv dump FILE     print a data file's self-description and "
      "records\n"
      "       hinv demo N [DIR]  fill a folder with a household of N items\n"
      "       hinv report full|serial|cover NAME|owner NAME|location NAME\n"
      "                   [--to DEVICE] [DIR]  print one of the five "
      "reports\n"
      "       hinv claim --date DD/MM/YYYY [--location NAME | --owner NAME |\n"
      "                  --cover NAME] [--basis new|indemnity --depreciation "
      "PCT]\n"
      "                  [--ref TEXT] [--to DEVICE|FILE.csv] [DIR]  the "
      "Claim Schedule\n"
      "       hinv export [--skip-damaged] FILE [DIR]  the household to FILE "
      "(.json, .csv)\n"
      "       hinv import [--skip-bad] FILE [DIR]  HINV's or HomeBox's file "
      "into DIR\n"
      "       hinv backup FILE [DIR]     DIR's data files into FILE (.tar.zst, "
      ".tar.gz)\n"
      "       hinv verify FILE   check a backup; writes nothing\n"
      "       hinv restore FILE DIR  a checked backup into an empty DIR\n"
      "       hinv evidence add REF FILE [--kind KIND] [--note TEXT] [DIR]\n"
      "       hinv evidence list [REF] [DIR]\n"
      "       hinv evidence missing [--over AMOUNT] [DIR]\n"
      "                          evidence kept with the items\n"
      "       hinv CMD --help    how to use one command\n"
      "       hinv --version     the version\n"
      "       hinv --help        this text\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    if (std::strcmp(argv[1], "--help") == 0 ||
        std::strcmp(argv[1], "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      if (argc > 2) {
        std::fputs("usage: hinv --version\n", stderr);
        return 2;
      }
      // The version the title screen and the menu show.
      std::printf("%s\n", hinv::rt::Trim(hinv::data::G.VERSION).c_str());
      return 0;
    }
    const int tool = hinv::app::RunTool(argc, argv);
    if (tool >= 0) return tool;
    std::fprintf(stderr, "hinv: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("hinv: needs a terminal (run it in an 80 x 25 window)\n",
               stderr);
    return 1;
  }
  // One HINV per folder: the folder is taken before anything of it is
  // read, and a second program says so once and ends.
  const hinv::rt::Status taken = hinv::rt::DataFile::TakeFolder();
  if (!taken.ok()) {
    std::fprintf(stderr, "hinv: %s\n",
                 taken.text() == hinv::rt::InUseByAnother().text()
                     ? "HINV is already running on this folder"
                     : taken.text().c_str());
    return 1;
  }
  // An import cut short in the folder is completed (and said) while the
  // line can still be read, before the screen takes the terminal.
  hinv::rt::Status settled =
      hinv::rt::SettleFolderAndSay(hinv::rt::DataFile::directory());
  if (!settled.ok()) {
    std::fprintf(stderr, "hinv: %s\n", settled.text().c_str());
    return 1;
  }
  std::unique_ptr<hinv::rt::Terminal> terminal = hinv::rt::MakeCursesTerminal();
  if (terminal == nullptr) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr,
                 "hinv: cannot use this terminal (TERM=%s); it must be able "
                 "to place the cursor\n",
                 term != nullptr ? term : "");
    return 1;
  }
  hinv::rt::SetTerminal(std::move(terminal));
  hinv::rt::SetBuiltInHelp(hinv::app::BuiltInHelp());
  // Report output that stalls asks whether to stop it.
  hinv::rt::SetOutputStallQuestion(&hinv::rt::AskStopOutput);
  hinv::app::HINV_1();
  // A clean exit after a run that wrote something leaves a backup in
  // HINV_BACKUP_DIR, while the files are still open.
  std::string why;
  if (!hinv::app::BackupAtExit(&why))
    hinv::rt::Stop("Backup to HINV_BACKUP_DIR failed: " + why);
  // Closes every file cleanly and gives the terminal back.
  hinv::rt::EndProgram(0);
}
