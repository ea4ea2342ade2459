// The PDF device: report bytes drawn as an A4 document, one PDF page per
// report page (a form feed ends a page), the report's own text set in DejaVu
// Sans Mono through pango and cairo, so the text can be selected and
// searched and the box characters join up.
#ifndef HINV_RUNTIME_PRINT_PDF_DEVICE_H_
#define HINV_RUNTIME_PRINT_PDF_DEVICE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::rt {

// Starts loading the report font, on a thread of its own, so that it is
// ready by the time the pages are drawn; done once, at the first PDF device.
void PreparePdfDevice();

// Called by a program that ends once its report is written (the
// command-line tools): what a PDF was joined from (some ten thousand qpdf
// objects for seven hundred pages) is then left for the end of the program
// to drop with the rest of its memory, instead of being freed object by
// object, which takes about as long as writing the PDF.
void KeepPdfObjectsUntilExit();

// Whether a host path names a PDF: it ends in ".pdf", any case.
bool IsPdfPath(std::string_view host_path);

// The report's pages as the lines a printer would put down (CR returns to
// the start of the line), in code page 437. Pages holding nothing but line
// ends after the last text are left out; no text at all is one empty page.
std::vector<std::vector<std::string>> ReportPages(std::string_view bytes);

// A PDF drawn while its report is made. The report's bytes come in order;
// a long report's pages are drawn in parts as they come, each on one of a
// few threads as a document of its own, and the parts joined in order as
// they are drawn; a short one is drawn whole at the end.
class PdfDrawing {
 public:
  // A part has at least pages_per_part pages (0: the device's own number).
  explicit PdfDrawing(int pages_per_part = 0);
  ~PdfDrawing();  // stops drawing; nothing is written
  PdfDrawing(const PdfDrawing&) = delete;
  PdfDrawing& operator=(const PdfDrawing&) = delete;

  void Add(std::string_view bytes);
  // Draws what is left and writes the PDF at host_path: into a new file
  // beside it that replaces the old one once complete, so a failed write
  // leaves the earlier file as it was and no part-written one.
  Status Finish(const std::string& host_path);

 private:
  class Parts;
  size_t pages_per_part_;
  std::string pending_;           // the bytes not given to a part yet
  size_t scanned_ = 0;            // pending_ looked through for form feeds
  size_t page_start_ = 0;         // where the page being made starts
  size_t complete_pages_ = 0;     // pages ended in pending_
  size_t cut_ = 0;                // the end of the last of them with text
  size_t pages_to_cut_ = 0;       // how many pages end there
  std::unique_ptr<Parts> parts_;  // none yet: a short report
};

// Writes the report bytes as a PDF at host_path, as a PdfDrawing given them
// all at once.
Status WritePdf(const std::string& host_path, std::string_view bytes,
                int pages_per_part = 0);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_PRINT_PDF_DEVICE_H_
