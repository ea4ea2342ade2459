#include "runtime/print/pdf_device.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "runtime/base/values.h"
#include "runtime/print/pdf_join.h"
#include "runtime/print/report.h"

namespace hinv::rt {

namespace {

// A4 in points, a margin of half an inch all round.
constexpr double kPageWidth = 595.2756;
constexpr double kPageHeight = 841.8898;
constexpr double kMargin = 36;
constexpr int kFontSize = 10;
constexpr int kColumns = 80;
constexpr const char* kFont = "DejaVu Sans Mono";

struct CairoDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(cairo_font_options_t* o) const {
    cairo_font_options_destroy(o);
  }
  void operator()(PangoFontDescription* f) const {
    pango_font_description_free(f);
  }
  void operator()(GObject* o) const { g_object_unref(o); }
};
template <typename T>
using CairoPtr = std::unique_ptr<T, CairoDeleter>;

// The pages of a document, or of a part of one: each its lines.
using Pages = std::span<const std::vector<std::string>>;

// Where cairo's PDF stream goes: a file descriptor, through a buffer (cairo
// writes a few bytes at a time), remembering the first write error.
class StreamTarget {
 public:
  explicit StreamTarget(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
  int error() const { return error_; }

  static cairo_status_t Write(void* closure, const unsigned char* data,
                              unsigned int length) {
    auto* target = static_cast<StreamTarget*>(closure);
    return target->Append(reinterpret_cast<const char*>(data), length)
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
  }

  // Adds bytes to the buffer, writing it out once it is full; false on a
  // write error.
  bool Append(const char* data, size_t length) {
    buffer_.append(data, length);
    return buffer_.size() < kBufferSize || Drain();
  }

  // Writes what the buffer holds; false on a write error.
  bool Drain() {
    const char* p = buffer_.data();
    size_t n = buffer_.size();
    while (n > 0 && error_ == 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    buffer_.clear();
    return error_ == 0;
  }

 private:
  static constexpr size_t kBufferSize = 256 * 1024;
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

bool OnlyLineEnds(std::string_view page) {
  return page.find_first_not_of("\r\n") == std::string_view::npos;
}

// The box-drawing, shade and block characters of code page 437: the frame
// of a report page, drawn apart from its text.
bool IsFrameCharacter(uint8_t b) { return b >= 0xB0 && b <= 0xDF; }

// The report font, found through pango (fontconfig), and what the pages
// need of it: a glyph, its UTF-8 text and its advance for each of the 256
// code page 437 characters. Every character is one glyph on a fixed grid of
// columns and lines, so the characters are looked up once, not on every
// page.
class ReportFont {
 public:
  ReportFont() {
    // A font map of its own: the default one belongs to the thread that
    // loads the font, and goes when it ends.
    map_.reset(G_OBJECT(pango_cairo_font_map_new()));
    PangoFontMap* map = PANGO_FONT_MAP(map_.get());
    CairoPtr<GObject> context(G_OBJECT(pango_font_map_create_context(map)));
    // Outlines as designed: a grid of exact advances, no hinting.
    CairoPtr<cairo_font_options_t> options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(PANGO_CONTEXT(context.get()),
                                         options.get());
    CairoPtr<PangoFontDescription> desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), kFont);
    pango_font_description_set_absolute_size(desc.get(),
                                             kFontSize * PANGO_SCALE);
    font_.reset(G_OBJECT(pango_font_map_load_font(
        map, PANGO_CONTEXT(context.get()), desc.get())));
    if (font_ == nullptr || !IsFamily(PANGO_FONT(font_.get()), kFont)) return;
    scaled_ = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font_.get()));
    if (scaled_ == nullptr) return;
    if (FT_Face face = cairo_ft_scaled_font_lock_face(scaled_)) {
      if (face->stream != nullptr && face->stream->pathname.pointer != nullptr)
        file_ = static_cast<const char*>(face->stream->pathname.pointer);
      face_index_ = face->face_index;
      cairo_ft_scaled_font_unlock_face(scaled_);
    }
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(scaled_, &extents);
    ascent_ = extents.ascent;
    line_height_ = extents.ascent + extents.descent;
    for (int b = 0; b < 256; ++b) MapCharacter(static_cast<uint8_t>(b));
  }

  // Whether the font is the report font with a glyph for every character.
  bool ok() const { return scaled_ != nullptr && !missing_glyph_; }
  cairo_scaled_font_t* scaled() const { return scaled_; }
  // The font's file and its face in it (empty when not known).
  const std::string& file() const { return file_; }
  long face_index() const { return face_index_; }
  double advance() const { return advance_; }
  double ascent() const { return ascent_; }
  double line_height() const { return line_height_; }
  unsigned long glyph(uint8_t b) const { return glyphs_[b]; }
  const std::string& text(uint8_t b) const { return texts_[b]; }

 private:
  // fontconfig answers with the nearest font it has when the report font
  // is not installed: a page set in another one would not keep its columns
  // or join its boxes.
  static bool IsFamily(PangoFont* font, const char* family) {
    CairoPtr<PangoFontDescription> got(pango_font_describe(font));
    const char* name = pango_font_description_get_family(got.get());
    return name != nullptr && g_ascii_strcasecmp(name, family) == 0;
  }

  void MapCharacter(uint8_t b) {
    // Control bytes other than the report's own have glyphs in code page
    // 437 (a smiling face for 0x01); a NUL prints as a blank.
    texts_[b] = b == 0 ? std::string(" ")
                       : Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    bool found = false;
    if (cairo_scaled_font_text_to_glyphs(scaled_, 0, 0, texts_[b].data(),
                                         static_cast<int>(texts_[b].size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS &&
        count >= 1) {
      glyphs_[b] = glyphs[0].index;
      found = glyphs[0].index != 0;
      if (b == '0') {
        cairo_text_extents_t te;
        cairo_scaled_font_glyph_extents(scaled_, glyphs, 1, &te);
        advance_ = te.x_advance;
      }
    }
    cairo_glyph_free(glyphs);
    if (!found) missing_glyph_ = true;
  }

  CairoPtr<GObject> map_;
  CairoPtr<GObject> font_;
  cairo_scaled_font_t* scaled_ = nullptr;  // owned by font_
  std::string file_;
  long face_index_ = 0;
  bool missing_glyph_ = false;
  double advance_ = kFontSize * 0.6;
  double ascent_ = kFontSize;
  double line_height_ = kFontSize * 1.2;
  std::array<unsigned long, 256> glyphs_ = {};
  std::array<std::string, 256> texts_;
};

// The report font, the same for every document: loaded once, on a thread
// of its own from when a PDF device opens, while the report is made.
std::shared_future<const ReportFont*> FontLoading() {
  // Never destroyed, nor the font it holds: a document may still be drawn
  // as the program ends.
  static const auto* loading = new std::shared_future<const ReportFont*>([] {
    // The code page's table made here, not first on the loading thread:
    // made there, it would be torn down at exit before the wait below.
    Cp437ToUtf8(" ");
    auto load = [] { return static_cast<const ReportFont*>(new ReportFont); };
    try {
      return std::async(std::launch::async, load).share();
    } catch (const std::system_error&) {
      return std::async(std::launch::deferred, load).share();  // loaded here
    }
  }());
  // A program that ends before it draws (a tool refusing its arguments
  // after the device was prepared) waits for the loading thread first:
  // the font libraries must not be torn down under it.
  static const bool waits_at_exit =
      std::atexit([] {
        const std::shared_future<const ReportFont*>& font = FontLoading();
        if (font.wait_for(std::chrono::seconds(0)) !=
            std::future_status::deferred)
          font.wait();
      }) == 0;
  (void)waits_at_exit;
  return *loading;
}

// Glyphs set on the grid with their text, one cluster a glyph, so that a
// reader gets back exactly the characters of the report.
struct GlyphRun {
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string utf8;

  void Clear() {
    glyphs.clear();
    clusters.clear();
    utf8.clear();
  }

  void Add(const ReportFont& font, uint8_t b, double x, double y) {
    glyphs.push_back({font.glyph(b), x, y});
    const std::string& t = font.text(b);
    utf8 += t;
    clusters.push_back({static_cast<int>(t.size()), 1});
  }
  void Show(cairo_t* cr) const {
    if (glyphs.empty()) return;
    cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()),
                           glyphs.data(), static_cast<int>(glyphs.size()),
                           clusters.data(), static_cast<int>(clusters.size()),
                           cairo_text_cluster_flags_t(0));
  }
};

// A report page set on the grid: its text, and its frame (the box
// characters) apart. A blank is a place on the grid, not a glyph: readers
// put the spaces back from the gaps.
struct PageGlyphs {
  GlyphRun text;
  GlyphRun frame;
};

// A page's frame as a key: each line's frame characters in their columns,
// the other characters as blanks, up to the last frame character.
std::string FrameKey(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string key(size, ' ');
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t end = 0;  // past the line's last frame character
    for (size_t col = 0; col < line.size(); ++col) {
      if (!IsFrameCharacter(static_cast<uint8_t>(line[col]))) continue;
      key[at + col] = line[col];
      end = col + 1;
    }
    at += end;
    key[at++] = '\n';
  }
  key.resize(at);
  return key;
}

void SetOnGrid(const ReportFont& font, const std::vector<std::string>& lines,
               PageGlyphs* page) {
  page->text.Clear();
  page->frame.Clear();
  for (size_t l = 0; l < lines.size(); ++l) {
    const double baseline = font.ascent() + l * font.line_height();
    const std::string& line = lines[l];
    for (size_t col = 0; col < line.size(); ++col) {
      const uint8_t b = static_cast<uint8_t>(line[col]);
      if (b == ' ') continue;
      const double x = col * font.advance();
      if (IsFrameCharacter(b)) {
        page->frame.Add(font, b, x, baseline);
      } else {
        page->text.Add(font, b, x, baseline);
      }
    }
  }
}

// The frames that recur from page to page, each drawn once into the
// document (a form the pages paint) instead of glyph by glyph on every
// page: in a report most glyphs are its rules and column lines.
class FrameForms {
 public:
  // Counts the frames of all pages, given by their keys (which outlive the
  // forms); only a frame met twice or more gets a form.
  explicit FrameForms(const std::vector<std::string>& frame_keys) {
    for (const std::string& key : frame_keys) ++counts_[key];
  }

  // Paints the page's frame, whose key is given: its form when the frame
  // recurs, else the glyphs themselves.
  void Paint(cairo_t* cr, const PageGlyphs& page, const std::string& frame_key,
             double width, double height) {
    if (page.frame.glyphs.empty()) return;
    auto known = forms_.find(frame_key);
    // A report has a few frames; past kMaxForms different ones the rest
    // are drawn glyph by glyph, so that the forms kept stay few.
    if (known == forms_.end() &&
        (counts_[frame_key] < 2 || forms_.size() >= kMaxForms)) {
      page.frame.Show(cr);
      return;
    }
    CairoPtr<cairo_surface_t>& form = forms_[frame_key];
    if (form == nullptr) {
      cairo_rectangle_t extents{0, 0, width, height};
      form.reset(
          cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
      CairoPtr<cairo_t> fc(cairo_create(form.get()));
      cairo_set_scaled_font(fc.get(), cairo_get_scaled_font(cr));
      cairo_set_source_rgb(fc.get(), 0, 0, 0);
      page.frame.Show(fc.get());
    }
    cairo_set_source_surface(cr, form.get(), 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
  }

 private:
  static constexpr size_t kMaxForms = 64;
  std::unordered_map<std::string_view, int> counts_;  // by frame key
  std::map<std::string, CairoPtr<cairo_surface_t>> forms_;
};

// Draws one page with the font's glyphs in scaled: the frame, then the text
// in one run of glyphs. The lines stand the font's height apart, so the
// vertical box strokes of one line meet those of the next. A page longer
// than the sheet is scaled down to fit.
void DrawPage(cairo_t* cr, const ReportFont& font, cairo_scaled_font_t* scaled,
              FrameForms* forms, const std::vector<std::string>& lines,
              const std::string& frame_key, PageGlyphs* page) {
  const double width = kColumns * font.advance();
  const double height =
      std::max(1.0, static_cast<double>(lines.size()) * font.line_height());
  const double scale = std::min({1.0, (kPageWidth - 2 * kMargin) / width,
                                 (kPageHeight - 2 * kMargin) / height});
  SetOnGrid(font, lines, page);
  cairo_save(cr);
  cairo_translate(cr, (kPageWidth - width * scale) / 2, kMargin);
  cairo_scale(cr, scale, scale);
  cairo_set_scaled_font(cr, scaled);
  cairo_set_source_rgb(cr, 0, 0, 0);
  forms->Paint(cr, *page, frame_key, width, height);
  page->text.Show(cr);
  cairo_restore(cr);
}

// Draws the pages as one PDF document, handed to write as it is made.
cairo_status_t DrawDocument(const ReportFont& font, cairo_scaled_font_t* scaled,
                            Pages pages, cairo_write_func_t write,
                            void* closure) {
  CairoPtr<cairo_surface_t> surface(cairo_pdf_surface_create_for_stream(
      write, closure, kPageWidth, kPageHeight));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR,
                                 "HINV");
  {
    std::vector<std::string> frame_keys;
    frame_keys.reserve(pages.size());
    for (const std::vector<std::string>& page : pages)
      frame_keys.push_back(FrameKey(page));
    FrameForms forms(frame_keys);
    CairoPtr<cairo_t> cr(cairo_create(surface.get()));
    PageGlyphs glyphs;  // kept from page to page for its room
    for (size_t i = 0; i < pages.size(); ++i) {
      DrawPage(cr.get(), font, scaled, &forms, pages[i], frame_keys[i],
               &glyphs);
      cairo_show_page(cr.get());
    }
  }
  cairo_surface_finish(surface.get());
  return cairo_surface_status(surface.get());
}

cairo_status_t AppendTo(void* closure, const unsigned char* data,
                        unsigned int length) {
  static_cast<std::string*>(closure)->append(
      reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The report's pages as its bytes, split at the form feeds, without the
// pages of nothing but line ends after the last text; at least one page.
std::vector<std::string_view> RawPages(std::string_view bytes) {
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
  if (raw.empty()) raw.emplace_back();
  return raw;
}

std::vector<std::vector<std::string>> LinesOf(
    std::span<const std::string_view> raw) {
  std::vector<std::vector<std::string>> pages;
  pages.reserve(raw.size());
  for (std::string_view page : raw) pages.push_back(ReportLines(page));
  return pages;
}

// A FreeType face of the report font's file of its own, as a cairo font
// face, or null. cairo holds a face's lock while it reads a glyph from it
// and a scaled font's lock while it looks up a page's glyphs, so threads
// drawing with one font take turns (3,000 waits in a 715-page document; a
// dozen threads drew about four times as fast as one): each drawing thread
// draws with a font of a face of its own. The FreeType library and face go
// with the cairo face.
cairo_font_face_t* OwnFontFace(const ReportFont& font) {
  if (font.file().empty()) return nullptr;
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  FT_Face face;
  if (FT_New_Face(library, font.file().c_str(), font.face_index(), &face) !=
      0) {
    FT_Done_FreeType(library);
    return nullptr;
  }
  cairo_font_face_t* cairo_face =
      cairo_ft_font_face_create_for_ft_face(face, 0);
  static const cairo_user_data_key_t kOwned = {};
  auto done = [](void* data) {
    FT_Face face = static_cast<FT_Face>(data);
    FT_Library library = face->glyph->library;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  };
  if (cairo_font_face_set_user_data(cairo_face, &kOwned, face, done) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairo_face);
    done(face);
    return nullptr;
  }
  return cairo_face;
}

// The report font's size and options on a face of its own, or null.
cairo_scaled_font_t* OwnScaledFont(const ReportFont& font) {
  cairo_font_face_t* face = OwnFontFace(font);
  if (face == nullptr) return nullptr;
  CairoPtr<cairo_font_options_t> options(cairo_font_options_create());
  cairo_scaled_font_get_font_options(font.scaled(), options.get());
  cairo_matrix_t font_matrix, ctm;
  cairo_scaled_font_get_font_matrix(font.scaled(), &font_matrix);
  cairo_scaled_font_get_ctm(font.scaled(), &ctm);
  cairo_scaled_font_t* scaled =
      cairo_scaled_font_create(face, &font_matrix, &ctm, options.get());
  cairo_font_face_destroy(face);  // the scaled font holds it
  if (cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) return scaled;
  cairo_scaled_font_destroy(scaled);
  return nullptr;
}

// The scaled fonts of faces of their own that the drawing threads draw
// with, each taken for a part and given back: a program that makes many
// PDFs makes no more of them than it draws parts at once.
class DrawerFonts {
 public:
  static DrawerFonts& Get() {
    static auto* fonts = new DrawerFonts;  // never destroyed, as the font
    return *fonts;
  }

  // A scaled font of the thread's own while it has it; null when none can
  // be made (the report font's own is then drawn with).
  cairo_scaled_font_t* Take(const ReportFont& font) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!free_.empty()) {
        cairo_scaled_font_t* scaled = free_.back();
        free_.pop_back();
        return scaled;
      }
    }
    return OwnScaledFont(font);
  }
  void Give(cairo_scaled_font_t* scaled) {
    std::lock_guard<std::mutex> lock(mu_);
    free_.push_back(scaled);
  }

 private:
  std::mutex mu_;
  std::vector<cairo_scaled_font_t*> free_;  // guarded by mu_
};

Status FontMissing() {
  return Status(kSystemError, std::string("the report font ") + kFont +
                                  " is not installed (fonts-dejavu-core)");
}

// Draws the report pages of these bytes as one document into fd.
Status DrawWhole(std::string_view bytes, int fd) {
  const ReportFont& font = *FontLoading().get();
  if (!font.ok()) return FontMissing();
  StreamTarget target(fd);
  cairo_status_t status =
      DrawDocument(font, font.scaled(), LinesOf(RawPages(bytes)),
                   &StreamTarget::Write, &target);
  if (status != CAIRO_STATUS_SUCCESS && target.error() == 0)
    return Status(kSystemError, cairo_status_to_string(status));
  target.Drain();
  if (target.error() != 0)
    return Status(kSystemError, strerror(target.error()));
  return Status::OK();
}

// Draws the report pages of these bytes as a part of a document, read back
// for the join.
Status DrawPart(std::string_view bytes, PdfPart* part) {
  const ReportFont& font = *FontLoading().get();
  if (!font.ok()) return FontMissing();
  std::string document;
  cairo_scaled_font_t* own = DrawerFonts::Get().Take(font);
  cairo_status_t status =
      DrawDocument(font, own != nullptr ? own : font.scaled(),
                   LinesOf(RawPages(bytes)), &AppendTo, &document);
  if (own != nullptr) DrawerFonts::Get().Give(own);
  if (status != CAIRO_STATUS_SUCCESS)
    return Status(kSystemError, cairo_status_to_string(status));
  return part->Read(std::move(document));
}

// cairo draws a page in about a third of a millisecond on one processor,
// nearly all of it glyph by glyph, and a document on one thread. So a long
// report is drawn in parts of this many pages or a few more, on a few
// threads, while it is being made. Parts are joined in order as they are
// drawn: in a report of several hundred pages each thread draws two parts
// or more, and the first are joined while the last are being drawn,
// instead of all at the end. A part costs about a millisecond of its own (its
// font subset, its frames, reading it for the join), so parts are not made
// smaller.
constexpr size_t kPagesPerPart = 32;
constexpr unsigned kMostThreads = 12;

// A processor is left to the thread making the report and joining the
// parts.
unsigned DrawingThreads() {
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors > 1 ? processors - 1 : 1, 1u, kMostThreads);
}

// Writes a file through write: into a new file beside host_path that
// replaces it once complete, so that a failure leaves the earlier file as it
// was and no part-written one. It is put in place as the file device's
// files are, by renaming, without forcing it to the disk first.
Status WriteReplacing(const std::string& host_path,
                      const std::function<Status(int fd)>& write) {
  std::string temp = host_path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Status(kSystemError, host_path + ": " + strerror(errno));
  Status s = write(fd);
  if (s.ok() && ::fchmod(fd, 0644) != 0)
    s = Status(kSystemError, strerror(errno));
  if (::close(fd) != 0 && s.ok()) s = Status(kSystemError, strerror(errno));
  if (s.ok() && ::rename(temp.c_str(), host_path.c_str()) != 0)
    s = Status(kSystemError, strerror(errno));
  if (!s.ok()) {
    ::unlink(temp.c_str());
    return Status(kSystemError, host_path + ": " + s.text());
  }
  return Status::OK();
}

}  // namespace

namespace {
std::atomic<bool> keep_objects_until_exit{false};
}  // namespace

// The parts of a document: drawn in the order given by up to kMostThreads
// threads, and joined in that order as they are drawn.
class PdfDrawing::Parts {
 public:
  ~Parts() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    drawable_.notify_all();
  }

  // Gives a part to the threads, and joins those drawn meanwhile.
  void Add(std::string bytes) {
    auto part = std::make_unique<Part>();
    part->bytes = std::move(bytes);
    size_t count;
    {
      std::lock_guard<std::mutex> lock(mu_);
      parts_.push_back(std::move(part));
      count = parts_.size();
    }
    drawable_.notify_one();
    if (threads_.size() < count && threads_.size() < DrawingThreads()) {
      try {
        threads_.emplace_back([this] { Draw(false); });
      } catch (const std::system_error&) {
        // As many threads as there are to be had.
      }
    }
    if (threads_.empty()) Draw(true);  // none at all: drawn here
    JoinDrawn(false);
  }

  // Ends the threads; what they had still to free stays with the parts.
  void StopThreads() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    drawable_.notify_all();
    threads_.clear();
  }

  // Joins every part, waiting for those not yet drawn, and writes the
  // document through sink.
  Status Finish(const PdfJoin::Sink& sink) {
    JoinDrawn(true);
    if (!status_.ok()) return status_;
    return join_.Write(sink);
  }

 private:
  struct Part {
    std::string bytes;
    PdfPart drawn;
    PdfPart spent;  // what the join no longer needs, freed by a thread
    Status status;
    std::promise<void> done;
    std::future<void> ready = done.get_future();
  };

  // Draws the parts in order as they come, until stopped, or until none is
  // left to draw when asked. Between parts, and while there is none to draw,
  // frees what the join has done with: freeing a part's objects takes about
  // as long as copying them, so it is kept off the thread that joins.
  void Draw(bool until_none_left) {
    for (;;) {
      Part* part = nullptr;
      Part* spent = nullptr;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (until_none_left && next_ == parts_.size()) return;
        drawable_.wait(lock, [&] {
          return stop_ || next_ < parts_.size() || !spent_.empty();
        });
        if (stop_) return;
        if (next_ < parts_.size()) {
          part = parts_[next_++].get();
        } else {
          spent = spent_.back();
          spent_.pop_back();
        }
      }
      if (spent != nullptr) {
        spent->spent = PdfPart();
        continue;
      }
      part->status = DrawPart(part->bytes, &part->drawn);
      part->bytes = std::string();
      part->done.set_value();
    }
  }

  void JoinDrawn(bool wait) {
    for (;;) {
      Part* part;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (joined_ == parts_.size()) return;
        part = parts_[joined_].get();
      }
      if (!wait && part->ready.wait_for(std::chrono::seconds(0)) !=
                       std::future_status::ready)
        return;
      part->ready.wait();
      ++joined_;
      if (status_.ok()) status_ = part->status;
      if (!status_.ok()) continue;
      status_ = join_.Add(std::move(part->drawn), &part->spent);
      if (threads_.empty()) continue;  // freed with the rest at the end
      {
        std::lock_guard<std::mutex> lock(mu_);
        spent_.push_back(part);
      }
      drawable_.notify_one();
    }
  }

  std::mutex mu_;
  std::condition_variable drawable_;
  bool stop_ = false;                        // guarded by mu_
  std::deque<std::unique_ptr<Part>> parts_;  // guarded by mu_
  size_t next_ = 0;                          // guarded by mu_
  std::vector<Part*> spent_;                 // guarded by mu_
  size_t joined_ = 0;
  Status status_;  // the first failure
  PdfJoin join_;
  std::vector<std::jthread> threads_;  // ended first, before what they use
};

PdfDrawing::PdfDrawing(int pages_per_part)
    : pages_per_part_(pages_per_part > 0 ? pages_per_part : kPagesPerPart) {
  PreparePdfDevice();
}

PdfDrawing::~PdfDrawing() = default;

void PdfDrawing::Add(std::string_view bytes) {
  pending_.append(bytes);
  for (size_t ff; (ff = pending_.find('\f', scanned_)) != std::string::npos;) {
    std::string_view page(pending_.data() + page_start_, ff - page_start_);
    ++complete_pages_;
    if (!OnlyLineEnds(page)) {
      cut_ = ff + 1;
      pages_to_cut_ = complete_pages_;
    }
    page_start_ = scanned_ = ff + 1;
    // A part ends with a page of text: pages of nothing but line ends at
    // the end of the report are left out, and only then is it known which.
    if (pages_to_cut_ >= pages_per_part_) {
      if (parts_ == nullptr) parts_ = std::make_unique<Parts>();
      parts_->Add(pending_.substr(0, cut_));
      pending_.erase(0, cut_);
      page_start_ -= cut_;
      scanned_ -= cut_;
      complete_pages_ -= pages_to_cut_;
      cut_ = pages_to_cut_ = 0;
    }
  }
  scanned_ = pending_.size();
}

Status PdfDrawing::Finish(const std::string& host_path) {
  std::unique_ptr<Parts> parts = std::move(parts_);
  std::string rest = std::move(pending_);
  if (parts == nullptr) {
    return WriteReplacing(host_path,
                          [&](int fd) { return DrawWhole(rest, fd); });
  }
  if (rest.find_first_not_of("\r\n\f") != std::string::npos)
    parts->Add(std::move(rest));
  Status written = WriteReplacing(host_path, [&](int fd) {
    StreamTarget target(fd);
    Status s = parts->Finish([&target](std::string_view bytes) {
      return target.Append(bytes.data(), bytes.size());
    });
    if (s.ok()) target.Drain();
    if (target.error() != 0)
      return Status(kSystemError, strerror(target.error()));
    return s;
  });
  if (keep_objects_until_exit.load()) {
    parts->StopThreads();
    // Never freed: held here, they are not lost memory at the end.
    static auto* kept = new std::vector<std::unique_ptr<Parts>>;
    kept->push_back(std::move(parts));
  }
  return written;
}

void PreparePdfDevice() { FontLoading(); }

void KeepPdfObjectsUntilExit() { keep_objects_until_exit = true; }

bool IsPdfPath(std::string_view host_path) {
  if (host_path.size() < 4) return false;
  std::string_view end = host_path.substr(host_path.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'd' &&
         (end[3] | 0x20) == 'f';
}

std::vector<std::vector<std::string>> ReportPages(std::string_view bytes) {
  return LinesOf(RawPages(bytes));
}

Status WritePdf(const std::string& host_path, std::string_view bytes,
                int pages_per_part) {
  PdfDrawing drawing(pages_per_part);
  drawing.Add(bytes);
  return drawing.Finish(host_path);
}

}  // namespace hinv::rt
