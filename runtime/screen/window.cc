/*
 * Lays windows over one shared screen and keeps them in a stack, bottom first. Opening a window
 * saves the cells and cursor it will cover, draws it and pushes it; closing it passes the saved
 * cells to a window above or back to the screen. The drawing methods turn window positions into
 * screen positions and write straight to the screen without looking at the stack, so drawing in a
 * lower window paints over those above it.
 */
#include "runtime/screen/window.h"

#include <algorithm>

#include "runtime/base/values.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window_impl.h"
#include "runtime/screen/window_internal.h"

namespace hinv::rt {
namespace {

constexpr uint8_t kShadowAttr = 0x08;

// Open windows, bottom first.
std::vector<Window::Impl*>& stack() {
  static auto* s = new std::vector<Window::Impl*>;
  return *s;
}

struct FrameChars {
  uint8_t tl, tr, bl, br, h, v;
};
constexpr FrameChars kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameChars kDouble{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

void DrawBox(int row, int col, int height, int width, Frame frame,
             uint8_t attr) {
  if (frame == Frame::kNone || height < 2 || width < 2) return;
  const FrameChars& f = frame == Frame::kSingle ? kSingle : kDouble;
  Screen& s = screen();
  // The edges stop short of the corners, which are set one by one below. At height or width 2 the
  // edges between them have no length.
  s.Fill(row, col + 1, 1, width - 2, f.h, attr);
  s.Fill(row + height - 1, col + 1, 1, width - 2, f.h, attr);
  s.Fill(row + 1, col, height - 2, 1, f.v, attr);
  s.Fill(row + 1, col + width - 1, height - 2, 1, f.v, attr);
  s.Fill(row, col, 1, 1, f.tl, attr);
  s.Fill(row, col + width - 1, 1, 1, f.tr, attr);
  s.Fill(row + height - 1, col, 1, 1, f.bl, attr);
  s.Fill(row + height - 1, col + width - 1, 1, 1, f.br, attr);
}

}  // namespace

Window::Window(const WindowDef& def)
    : def_(def), impl_(std::make_unique<Impl>(this)) {
  def_.height = std::clamp(def_.height, 1, kScreenRows);
  def_.width = std::clamp(def_.width, 1, kScreenCols);
  // Centring gives an odd spare cell to the bottom or right: height 12 on 25 rows gives 13 / 2 + 1
  // = row 7.
  row_ = def_.row > 0 ? std::min(def_.row, kScreenRows)
                      : (kScreenRows - def_.height) / 2 + 1;
  col_ = def_.col > 0 ? std::min(def_.col, kScreenCols)
                      : (kScreenCols - def_.width) / 2 + 1;

  Screen& s = screen();
  Impl& im = *impl_;
  int extra = def_.shadow ? 1 : 0;
  im.save_row = row_;
  im.save_col = col_;
  // The saved rectangle is cut at the screen edge because the loop below reads each cell through
  // at(). A window at row 20 of height 6 with a shadow wants 7 rows but saves 25 - 20 + 1 = 6.
  im.save_height = std::min(def_.height + extra, kScreenRows - row_ + 1);
  im.save_width = std::min(def_.width + extra, kScreenCols - col_ + 1);
  im.saved.resize(static_cast<size_t>(im.save_height) * im.save_width);
  for (int r = 0; r < im.save_height; ++r)
    for (int c = 0; c < im.save_width; ++c)
      im.saved[r * im.save_width + c] = s.at(row_ + r, col_ + c);
  im.cursor_visible = s.cursor_visible();
  im.cursor_row = s.cursor_row();
  im.cursor_col = s.cursor_col();

  s.Fill(row_, col_, def_.height, def_.width, ' ', def_.attr);
  uint8_t fattr = def_.frame_attr >= 0 ? def_.frame_attr : def_.attr;
  DrawBox(row_, col_, def_.height, def_.width, def_.frame, fattr);
  if (def_.shadow) {
    // Only attributes change, so the text beneath shows through the shadow. Both strips start one
    // cell along from the window's corner, which leaves the cells at the top right and bottom left
    // as they were.
    s.SetAttr(row_ + 1, col_ + def_.width, def_.height, 1, kShadowAttr);
    s.SetAttr(row_ + def_.height, col_ + 1, 1, def_.width, kShadowAttr);
  }
  stack().push_back(impl_.get());
}

Window::~Window() {
  Screen& s = screen();
  auto& st = stack();
  auto it = std::find(st.begin(), st.end(), impl_.get());
  size_t pos = it - st.begin();
  Impl& im = *impl_;
  // Each cell goes back beneath the lowest window above this one that covers
  // it (so windows may close in any order), else onto the screen.
  for (int r = im.save_row; r < im.save_row + im.save_height; ++r) {
    for (int c = im.save_col; c < im.save_col + im.save_width; ++c) {
      Cell under = im.SavedAt(r, c);
      bool taken = false;
      // The search stops at the lowest covering window because its saved cell is the one that
      // shows the closing window. Windows higher up saved what that one drew, and their copies
      // must stay.
      for (size_t i = pos + 1; i < st.size() && !taken; ++i) {
        Impl& above = *st[i];
        if (above.Covers(r, c)) {
          above.SavedAt(r, c) = under;
          taken = true;
        }
      }
      if (!taken) s.at(r, c) = under;
    }
  }
  s.Touch();
  // The cursor follows the same rule as the cells. If A opened with the cursor at 2, 3 and closes
  // beneath B, B inherits 2, 3 and sets it when it closes in turn.
  if (it + 1 == st.end()) {
    if (im.cursor_visible)
      s.ShowCursor(im.cursor_row, im.cursor_col);
    else
      s.HideCursor();
  } else if (it != st.end()) {
    Impl& next = *st[pos + 1];
    next.cursor_visible = im.cursor_visible;
    next.cursor_row = im.cursor_row;
    next.cursor_col = im.cursor_col;
  }
  // Erasing comes last, since pos and the windows after it are looked up in the stack until here.
  if (it != st.end()) st.erase(it);
}

Window* TopWindow() {
  return stack().empty() ? nullptr : stack().back()->win;
}

std::string CurrentHelpKeyword() {
  if (stack().empty()) return "";
  Window::Impl* im = stack().back();
  Window* w = im->win;
  // The field's keyword counts only while input is being accepted. The range is tested first
  // because field() throws for a number outside the list.
  if (im->accepting && w->current() >= 1 &&
      w->current() <= static_cast<int>(im->fields.size()) &&
      !im->field(w->current()).help.empty())
    return im->field(w->current()).help;
  return w->help();
}

void Window::Text(int row, int col, std::string_view cp437, int attr) {
  if (row < 1 || row > def_.height || col > def_.width) return;
  std::string_view t = cp437;
  // Characters left of the window are dropped: at column -1, "abcdef" loses two and "cdef" starts
  // at column 1.
  if (col < 1) {
    size_t cut = std::min<size_t>(t.size(), 1 - col);
    t.remove_prefix(cut);
    col = 1;
  }
  t = t.substr(0, std::min<size_t>(t.size(), def_.width - col + 1));
  screen().Put(row_ + row - 1, col_ + col - 1, t,
               attr >= 0 ? attr : def_.attr);
}

void Window::Utf8(int row, int col, std::string_view utf8, int attr) {
  // Converted before clipping, because Text() counts one byte as one column and a pound sign is
  // two bytes in UTF-8.
  std::string cp;
  Utf8ToCp437(utf8, &cp);
  Text(row, col, cp, attr);
}

void Window::Slot(int row, int col, int width, std::string_view cp437,
                  int attr) {
  // Padding wipes what a longer earlier text left in the slot.
  Text(row, col, Pad(cp437, width), attr);
}


void Window::Blank(int row, int col, int height, int width, int attr) {
  if (!ClipRect(def_.height, def_.width, row, col, height, width)) return;
  screen().Fill(row_ + row - 1, col_ + col - 1, height, width, ' ',
                attr >= 0 ? attr : def_.attr);
}

void Window::SetAttr(int row, int col, int height, int width, uint8_t attr) {
  if (!ClipRect(def_.height, def_.width, row, col, height, width)) return;
  screen().SetAttr(row_ + row - 1, col_ + col - 1, height, width, attr);
}

// A positive n moves the rows up, a negative one down. The freed rows are blanked in the window's
// own attribute.
void Window::Scroll(int row, int col, int height, int width, int n) {
  if (!ClipRect(def_.height, def_.width, row, col, height, width)) return;
  screen().Scroll(row_ + row - 1, col_ + col - 1, height, width, n,
                  def_.attr);
}

// The box is shifted but not clipped to the window. The caller must keep it inside, as cells
// beyond the saved rectangle are not put back on closing.
void Window::Box(int row, int col, int height, int width, Frame frame,
                 int attr) {
  DrawBox(row_ + row - 1, col_ + col - 1, height, width, frame,
          attr >= 0 ? attr : def_.attr);
}

void Window::ShowCursor(int row, int col) {
  screen().ShowCursor(row_ + row - 1, col_ + col - 1);
}

void Window::HideCursor() { screen().HideCursor(); }

// The functions hold a reference, so the variable must outlive each window field bound to it. The
// same goes for the two numeric forms.
TextVar Bind(std::string& s) {
  return {[&s] { return s; }, [&s](const std::string& v) { s = v; }};
}
NumVar Bind(int64_t& v) {
  return {[&v] { return v; }, [&v](int64_t x) { v = x; }};
}
NumVar Bind(int32_t& v) {
  return {[&v] { return static_cast<int64_t>(v); },
          [&v](int64_t x) { v = static_cast<int32_t>(x); }};
}

}  // namespace hinv::rt
