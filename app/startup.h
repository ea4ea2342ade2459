// Start and end of the program: the main procedure, the title screen and the
// opening of the six data files.
#ifndef HINV_APP_STARTUP_H_
#define HINV_APP_STARTUP_H_

#include <string>

#include "runtime/storage/data_file.h"

namespace hinv::app {

// The program: names the help file, clears the screen, shows the title
// screen (which opens the files) and runs the main menu until it returns.
void HINV_1();

// The title screen; opens the data files over it.
void CURTAIN();

// Opens the six data files, each in its file-opening window, unless they are
// open already; reorganises each first while REORG_PENDING is set.
void G_OPENFILES();

// Opens one file in a file-opening window at row, col: creates a missing
// file, rebuilds damaged keys, and reorganises it first while REORG_PENDING
// is set. Returns the error code of the last file operation (0 when it went
// well, 51 when the file was open already).
int OPENFILE(rt::DataFile& file, int row, int col, const std::string& label);

// Keys found damaged while the program runs: rebuilt at once in a
// file-opening window showing "REBUILDING KEYS" with the file's label; the
// window goes and the user is back where he was. A rebuild that fails says
// why and waits for a key; the file's keys then stay unusable.
void RebuildDamagedKeys(rt::DataFile& file, const rt::Status& damage);

// "3 damaged records in ITEM.DAT, slots 5, 17, 230": what the open of an
// open file found damaged; "" when nothing.
std::string DamagedRecordsText(const rt::DataFile& file);
// "1 damaged record taken out and kept in ITEM.BAD": what the last
// reorganisation of the file took out; "" when nothing.
std::string KeptInBadText(const rt::DataFile& file);
// "EVIDENCE.DAT upgraded from version 1 to version 2": what the last open
// of the file upgraded (its format, its layout version); "" when nothing.
// Said once: the next open finds the file upgraded.
std::string UpgradeText(const rt::DataFile& file);

// The column of a file-opening window, kept on the screen.
int ClampOpenWindowColumn(int col);

}  // namespace hinv::app

#endif  // HINV_APP_STARTUP_H_
