// What `hinv report` and `hinv claim` share: the household folder opened
// for reading, the report device of the command line, and device errors as
// one line on standard error.
#ifndef HINV_APP_REPORT_CLI_H_
#define HINV_APP_REPORT_CLI_H_

#include <string>

#include "runtime/print/staged_output.h"

namespace hinv::app {

// Opens the six files of dir as a report reads them, and with evidence
// EVIDENCE.DAT too (made when missing, as start-up makes it); false, with
// one line on standard error, when the folder holds no household or a file
// cannot be opened. CloseHousehold closes what OpenHousehold opened.
bool OpenHousehold(const std::string& tool, const std::string& dir,
                   bool with_evidence = false);
void CloseHousehold();

// The device a command-line report writes to: the name given with --to, or
// else the folder's own report device (c:\virtual\print, drive C standing
// for the folder unless HINV_DRIVE_C says otherwise).
std::string CommandLineDevice(const std::string& to, const std::string& dir);

// From here on, a device that cannot be opened or written, or a report cut
// short by an item that cannot be read, prints one line on standard error,
// and DeviceFailed() says so.
void ReportDeviceErrorsTo(const std::string& tool);
bool DeviceFailed();

// From here on, damaged keys met by the tool are rebuilt at once with one
// line on standard error naming the file and the damage, and the work goes
// on; KeysNotRebuilt() says that a rebuild failed (its line was printed,
// and the work met the damage).
void RebuildDamagedKeysIn(const std::string& tool);
bool KeysNotRebuilt();

// A report to a file appears whole or not at all: StageOutput gives the
// device to print to (a fresh file beside the one named), CommitOutput puts
// it in place when nothing failed and removes it otherwise. Both call
// ReportDeviceErrorsTo first; false with one line on standard error.
bool StageOutput(const std::string& device, rt::StagedOutput* staged,
                 std::string* staged_device);
bool CommitOutput(rt::StagedOutput* staged);

// Readies the device for the one report the tool prints before it ends:
// starts at once what the device takes long to make ready (the PDF
// device's font), so that it is ready by the time the household is open,
// and leaves what the device would free at the end to the end of the
// program.
void PrepareDevice(const std::string& device);

// Whether a device name is the screen (CON), which a command has not got.
bool IsScreenDevice(const std::string& device);

// Code page 437 of a command-line argument; false when a character has
// none.
bool ArgumentText(const std::string& utf8, std::string* cp437);

}  // namespace hinv::app

#endif  // HINV_APP_REPORT_CLI_H_
