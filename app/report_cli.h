// What `hinv report` and `hinv claim` share: the household folder opened
// for reading, the report device of the command line, and device errors as
// one line on standard error.
#ifndef HINV_APP_REPORT_CLI_H_
#define HINV_APP_REPORT_CLI_H_

#include <string>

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

// Whether a device name is the screen (CON), which a command has not got.
bool IsScreenDevice(const std::string& device);

// Code page 437 of a command-line argument; false when a character has
// none.
bool ArgumentText(const std::string& utf8, std::string* cp437);

}  // namespace hinv::app

#endif  // HINV_APP_REPORT_CLI_H_
