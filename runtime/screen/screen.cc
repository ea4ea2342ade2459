/*
 * Keeps the screen as a grid of cells that drawing calls change in memory. Rectangles are clipped
 * first, so the loops can index cells without checks; the calls that read rows back leave a valid
 * row to the caller. Touch raises the generation, which tells a back end that there may be
 * something to redraw.
 */
#include "runtime/screen/screen.h"

#include <algorithm>
#include <cstring>

#include "runtime/base/values.h"

namespace hinv::rt {

// The part above or left of the area comes off the size before the start moves: row -1 with height
// 5 becomes row 1 with height 3. The arguments are changed even when the result is false.
bool ClipRect(int rows, int cols, int& row, int& col, int& height, int& width) {
  if (row < 1) {
    height += row - 1;
    row = 1;
  }
  if (col < 1) {
    width += col - 1;
    col = 1;
  }
  height = std::min(height, rows - row + 1);
  width = std::min(width, cols - col + 1);
  return height > 0 && width > 0;
}

namespace {

// Clips a rectangle to the screen.
bool Clip(int& row, int& col, int& height, int& width) {
  return ClipRect(kScreenRows, kScreenCols, row, col, height, width);
}

}  // namespace

void Screen::Put(int row, int col, std::string_view cp437, uint8_t attr) {
  if (row < 1 || row > kScreenRows) return;
  for (size_t i = 0; i < cp437.size(); ++i) {
    int c = col + static_cast<int>(i);
    // Bytes left of column 1 are skipped, not shifted: "abcd" put at column -1 shows "cd" from
    // column 1.
    if (c < 1) continue;
    if (c > kScreenCols) break;
    at(row, c) = Cell{static_cast<uint8_t>(cp437[i]), attr};
  }
  Touch();
}

void Screen::Fill(int row, int col, int height, int width, uint8_t ch,
                  uint8_t attr) {
  if (!Clip(row, col, height, width)) return;
  for (int r = row; r < row + height; ++r)
    for (int c = col; c < col + width; ++c) at(r, c) = Cell{ch, attr};
  Touch();
}

void Screen::SetAttr(int row, int col, int height, int width, uint8_t attr) {
  if (!Clip(row, col, height, width)) return;
  for (int r = row; r < row + height; ++r)
    for (int c = col; c < col + width; ++c) at(r, c).attr = attr;
  Touch();
}

void Screen::Scroll(int row, int col, int height, int width, int n,
                    uint8_t attr) {
  if (!Clip(row, col, height, width)) return;
  if (n == 0) return;
  if (n >= height || -n >= height) {
    Fill(row, col, height, width, ' ', attr);
    return;
  }
  if (n > 0) {
    // Copying from the top down reads each source row before it is overwritten. With row 1, height
    // 5 and n = 2, rows 1 to 3 take rows 3 to 5, and rows 4 and 5 are blanked.
    for (int r = row; r < row + height - n; ++r)
      for (int c = col; c < col + width; ++c) at(r, c) = at(r + n, c);
    Fill(row + height - n, col, n, width, ' ', attr);
  } else {
    int m = -n;
    // Moving down needs the opposite order, bottom row first, for the same reason.
    for (int r = row + height - 1; r >= row + m; --r)
      for (int c = col; c < col + width; ++c) at(r, c) = at(r - m, c);
    Fill(row, col, m, width, ' ', attr);
  }
  Touch();
}

void Screen::ShowCursor(int row, int col) {
  cursor_row_ = std::clamp(row, 1, kScreenRows);
  cursor_col_ = std::clamp(col, 1, kScreenCols);
  cursor_visible_ = true;
  Touch();
}

void Screen::SetCursorShape(CursorShape shape) {
  if (shape == cursor_shape_) return;
  cursor_shape_ = shape;
  Touch();
}

void Screen::HideCursor() {
  cursor_visible_ = false;
  Touch();
}

std::string Screen::RowBytes(int row) const {
  std::string s;
  for (int c = 1; c <= kScreenCols; ++c)
    s.push_back(static_cast<char>(at(row, c).ch));
  return s;
}

std::string Screen::RowText(int row) const { return Text(row, 1, kScreenCols); }

std::string Screen::Text(int row, int col, int width) const {
  std::string bytes;
  for (int c = col; c < col + width && c <= kScreenCols; ++c)
    bytes.push_back(static_cast<char>(at(row, c).ch));
  return Cp437ToUtf8(bytes);
}

Screen& screen() {
  // Never deleted, so code that runs during program exit can still use it.
  static Screen* the_screen = new Screen;
  return *the_screen;
}

}  // namespace hinv::rt
