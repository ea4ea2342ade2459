// The report service: layouts of fixed sections printed to the file or
// device named by a device variable, with page header, page footer and
// pagination.
//
// A section is a code page 437 byte image (lines of text with CR, LF and FF)
// with slots at line and column positions; a value put into a slot replaces
// the image's bytes there. A section advances as many lines as its image has
// LF bytes.
//
// Device names (trailing blanks dropped; a leading "+" or the layout's
// append marker adds to the existing output instead of replacing it):
//   PRN, LPT1-LPT3 (any case, optional ":")  standard input of the print
//       command HINV_PRINT_COMMAND (default "lp"), as UTF-8
//   NUL   discarded
//   CON   kept and shown in a viewer by FinishReportOutput()
//   a path ending in ".pdf" (any case)  an A4 PDF of the report, drawn when
//       the run ends (FinishReportOutput); with "+" the run's pages follow
//       those sent to the same PDF earlier since HINV started
//   anything else  a path: "X:" is the folder HINV_DRIVE_X (default the
//       current folder), "\" is "/", missing parent folders are created;
//       HINV's own files are refused.
// A device that cannot be opened or written shows a message window naming
// the host path and the reason; the layout then fails every later call.
#ifndef HINV_RUNTIME_PRINT_REPORT_H_
#define HINV_RUNTIME_PRINT_REPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::rt {

class Section {
 public:
  Section() = default;
  explicit Section(std::string image);

  const std::string& bytes() const { return image_; }
  int lines() const { return lines_; }

  // A slot of width bytes at a line and column (1-based) of the image's
  // text; returns its number (from 0). The slot must lie inside the line.
  int AddSlot(int line, int col, int width);
  int slot_width(int slot) const { return slots_[slot].width; }
  // The value cut or padded with blanks to the slot's width.
  void Set(int slot, std::string_view cp437);
  std::string_view Get(int slot) const;
  // The slot's bytes in the image, for a value formatted straight into it;
  // every one of its slot_width() bytes is to be written.
  char* SlotBytes(int slot) { return image_.data() + slots_[slot].offset; }

 private:
  struct Slot {
    int offset;
    int width;
  };
  std::string image_;
  std::vector<int> line_offset_;  // where each line's text starts
  std::vector<Slot> slots_;
  int lines_ = 0;
};

// 16-bit counter arithmetic: v + n wrapped into -32768..32767.
int16_t Wrap16(int32_t v);

enum class DeviceKind { kFile, kPrinter, kNull, kConsole, kPdf };
struct Device {
  DeviceKind kind = DeviceKind::kFile;
  std::string host_path;  // files and PDFs only
  bool append = false;
};
// How a device name is understood (see above).
Device ResolveDevice(std::string_view name);

// The data folder and the names of HINV's own files in it, as
// "ITEM.DAT"; the files they name, the key files beside them (any file whose
// name starts with the name's stem and "."), and any "HINV_1.HLP" are never
// report devices.
void SetOwnFiles(const std::string& data_folder,
                 std::vector<std::string> file_names);
bool IsOwnFile(const std::string& host_path);

class Layout {
 public:
  // device: the device-name variable, read when the layout opens. page and
  // line: the page and line counters kept while the layout is open (may be
  // null). header and footer may be null.
  Layout(const std::string* device, int page_length, Section* header,
         Section* footer, int16_t* page = nullptr, int16_t* line = nullptr);
  ~Layout();  // closes
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // The append marker kept beside the device name: while set, the layout
  // opens its device as if the name began with "+".
  void SetAppendMarker(bool on) { append_marker_ = on; }

  Status Open();
  // Prints a section, opening the layout first when it is not open. Before
  // a section that does not fit above the page footer, ends the page with
  // the footer and starts the next one with the header.
  Status Print(const Section& section);
  // Whether printing the section now starts a page (prints the header).
  bool StartsPage(const Section& section) const;
  // Ends the last page with the footer and closes the device.
  Status Close();

  bool is_open() const { return sink_ != nullptr; }
  bool failed() const { return !error_.ok(); }
  const Status& error() const { return error_; }
  // The output's name: the device name without marker and trailing blanks.
  std::string name() const;

  class Sink;

 private:
  Status Fail(Status s);
  void StartPage();  // leaves a write failure in sink_status_

  const std::string* device_;
  int page_length_;
  Section* header_;
  Section* footer_;
  int16_t* page_var_;
  int16_t* line_var_;
  bool append_marker_ = false;
  std::unique_ptr<Sink> sink_;
  std::string host_path_;
  bool page_started_ = false;
  int line_ = 0;
  int16_t page_ = 0;
  Status sink_status_;
  Status error_;
};

// Ends what a report run sent to its devices: shows the output kept for CON
// in the viewer (when there is any), ends a print job still open and writes
// the PDF being made.
Status FinishReportOutput();

// Splits report bytes into screen lines as a printer would put them: LF
// and FF start a new line, CR returns to the start of the line. Trailing
// blanks of each line are dropped.
std::vector<std::string> ReportLines(std::string_view bytes);
// The viewer of CON output: PgUp, PgDn, Up, Down, Home, End; Esc leaves.
void ShowReportViewer(const std::vector<std::string>& lines);
// The viewer's status line for lines first-shown of count: 80 columns at
// most, however many lines.
std::string ViewerStatus(int first, int shown, int count);
// The message window of a device that cannot be opened or written; the
// reporter set instead (a command-line tool's), when there is one.
void ShowDeviceError(const std::string& host_path, const std::string& reason);
using DeviceErrorReporter = void (*)(const std::string& host_path,
                                     const std::string& reason);
void SetDeviceErrorReporter(DeviceErrorReporter reporter);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_PRINT_REPORT_H_
