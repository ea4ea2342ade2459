// The PDF device: report bytes drawn as an A4 document, one PDF page per
// report page (a form feed ends a page), the report's own text set in DejaVu
// Sans Mono through pango and cairo, so the text can be selected and
// searched and the box characters join up.
#ifndef HINV_RUNTIME_PRINT_PDF_DEVICE_H_
#define HINV_RUNTIME_PRINT_PDF_DEVICE_H_

#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::rt {

// Starts loading the report font, on a thread of its own, so that it is
// ready by the time the pages are drawn; done once, at the first PDF device.
void PreparePdfDevice();

// Whether a host path names a PDF: it ends in ".pdf", any case.
bool IsPdfPath(std::string_view host_path);

// The report's pages as the lines a printer would put down (CR returns to
// the start of the line), in code page 437. Pages holding nothing but line
// ends after the last text are left out; no text at all is one empty page.
std::vector<std::vector<std::string>> ReportPages(std::string_view bytes);

// Writes the report bytes as a PDF at host_path: into a new file beside it
// that replaces the old one once complete, so a failed write leaves the
// earlier file as it was and no part-written one. The pages are drawn in
// that many parts side by side and joined; 0 leaves it to the device (one
// part for a short report, more for a long one on several processors).
Status WritePdf(const std::string& host_path, std::string_view bytes,
                int parts = 0);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_PRINT_PDF_DEVICE_H_
