#include "runtime/print/pdf_device.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/base/values.h"
#include "runtime/print/report.h"

namespace hinv::rt {

namespace {

// A4 in points, a margin of half an inch all round.
constexpr double kPageWidth = 595.2756;
constexpr double kPageHeight = 841.8898;
constexpr double kMargin = 36;
constexpr int kFontSize = 10;
constexpr const char* kFont = "DejaVu Sans Mono";

struct CairoDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(PangoLayout* l) const { g_object_unref(l); }
  void operator()(PangoFontDescription* f) const {
    pango_font_description_free(f);
  }
};
template <typename T>
using CairoPtr = std::unique_ptr<T, CairoDeleter>;

// Where cairo's PDF stream goes: a file descriptor, remembering the first
// write error.
struct StreamTarget {
  int fd;
  int error = 0;
};

cairo_status_t WriteToFd(void* closure, const unsigned char* data,
                         unsigned int length) {
  auto* target = static_cast<StreamTarget*>(closure);
  while (length > 0) {
    ssize_t n = ::write(target->fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      target->error = errno;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

bool OnlyLineEnds(std::string_view page) {
  return page.find_first_not_of("\r\n") == std::string_view::npos;
}

// The width of a full report line of 80 columns.
double ColumnsWidth(PangoLayout* layout) {
  CairoPtr<PangoLayout> probe(pango_layout_copy(layout));
  const std::string eighty(80, '0');
  pango_layout_set_text(probe.get(), eighty.c_str(), 80);
  PangoRectangle logical;
  pango_layout_get_extents(probe.get(), nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

// Draws one page: the lines in one layout, so that the font's own line
// height spaces them and the vertical box strokes of one line meet those of
// the next. A page longer than the sheet is scaled down to fit.
void DrawPage(cairo_t* cr, PangoLayout* layout, double line_width,
              const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += Cp437ToUtf8(line);
    text += '\n';
  }
  if (!text.empty()) text.pop_back();
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  int width = 0;
  int height = 0;
  pango_layout_get_size(layout, &width, &height);
  const double page_height = static_cast<double>(height) / PANGO_SCALE;
  const double scale =
      std::min({1.0, (kPageWidth - 2 * kMargin) / std::max(line_width, 1.0),
                (kPageHeight - 2 * kMargin) / std::max(page_height, 1.0)});
  cairo_save(cr);
  cairo_translate(cr, (kPageWidth - line_width * scale) / 2, kMargin);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pango_cairo_update_layout(cr, layout);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

Status Render(int fd, const std::vector<std::vector<std::string>>& pages) {
  StreamTarget target{fd};
  CairoPtr<cairo_surface_t> surface(cairo_pdf_surface_create_for_stream(
      &WriteToFd, &target, kPageWidth, kPageHeight));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR,
                                 "HINV");
  CairoPtr<cairo_t> cr(cairo_create(surface.get()));
  CairoPtr<PangoLayout> layout(pango_cairo_create_layout(cr.get()));
  CairoPtr<PangoFontDescription> font(pango_font_description_new());
  pango_font_description_set_family(font.get(), kFont);
  pango_font_description_set_absolute_size(font.get(), kFontSize * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  const double line_width = ColumnsWidth(layout.get());
  for (const std::vector<std::string>& page : pages) {
    DrawPage(cr.get(), layout.get(), line_width, page);
    cairo_show_page(cr.get());
  }
  cr.reset();
  cairo_surface_finish(surface.get());
  cairo_status_t status = cairo_surface_status(surface.get());
  if (target.error != 0) return Status(kSystemError, strerror(target.error));
  if (status != CAIRO_STATUS_SUCCESS)
    return Status(kSystemError, cairo_status_to_string(status));
  return Status::OK();
}

}  // namespace

bool IsPdfPath(std::string_view host_path) {
  if (host_path.size() < 4) return false;
  std::string_view end = host_path.substr(host_path.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'd' &&
         (end[3] | 0x20) == 'f';
}

std::vector<std::vector<std::string>> ReportPages(std::string_view bytes) {
  std::vector<std::string_view> raw;
  size_t start = 0;
  for (;;) {
    size_t ff = bytes.find('\f', start);
    raw.push_back(bytes.substr(start, ff == std::string_view::npos
                                          ? std::string_view::npos
                                          : ff - start));
    if (ff == std::string_view::npos) break;
    start = ff + 1;
  }
  while (!raw.empty() && OnlyLineEnds(raw.back())) raw.pop_back();
  std::vector<std::vector<std::string>> pages;
  for (std::string_view page : raw) pages.push_back(ReportLines(page));
  if (pages.empty()) pages.emplace_back();
  return pages;
}

Status WritePdf(const std::string& host_path, std::string_view bytes) {
  std::string temp = host_path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Status(kSystemError, host_path + ": " + strerror(errno));
  Status s = Render(fd, ReportPages(bytes));
  if (s.ok() && ::fchmod(fd, 0644) != 0)
    s = Status(kSystemError, strerror(errno));
  if (s.ok() && ::fsync(fd) != 0) s = Status(kSystemError, strerror(errno));
  if (::close(fd) != 0 && s.ok()) s = Status(kSystemError, strerror(errno));
  if (s.ok() && ::rename(temp.c_str(), host_path.c_str()) != 0)
    s = Status(kSystemError, strerror(errno));
  if (!s.ok()) {
    ::unlink(temp.c_str());
    return Status(kSystemError, host_path + ": " + s.text());
  }
  return Status::OK();
}

}  // namespace hinv::rt
