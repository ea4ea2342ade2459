// The 80 x 25 screen: cells of a code page 437 byte and a DOS attribute (low
// nibble foreground, high nibble background, 0x80 blink), and the cursor.
// Rows and columns count from 1. Back ends (terminal.h) draw it.
#ifndef HINV_RUNTIME_SCREEN_SCREEN_H_
#define HINV_RUNTIME_SCREEN_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace hinv::rt {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Cell& at(int row, int col) { return cells_[row - 1][col - 1]; }
  const Cell& at(int row, int col) const { return cells_[row - 1][col - 1]; }

  // Writes cp437 bytes from (row, col), clipped at the screen edge.
  void Put(int row, int col, std::string_view cp437, uint8_t attr);
  void Fill(int row, int col, int height, int width, uint8_t ch, uint8_t attr);
  void SetAttr(int row, int col, int height, int width, uint8_t attr);
  // Moves the rectangle's rows up (n > 0) or down (n < 0), blanking the rows
  // that come free with the given attribute.
  void Scroll(int row, int col, int height, int width, int n, uint8_t attr);

  void ShowCursor(int row, int col);
  void HideCursor();
  // How the cursor looks where the terminal can show it: a line (insert,
  // the usual) or a block (overwrite).
  enum class CursorShape { kLine, kBlock };
  void SetCursorShape(CursorShape shape);
  CursorShape cursor_shape() const { return cursor_shape_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }

  // Test views: a row's bytes (cp437), a row as UTF-8, an attribute.
  std::string RowBytes(int row) const;
  std::string RowText(int row) const;
  std::string Text(int row, int col, int width) const;  // UTF-8
  uint8_t Attr(int row, int col) const { return at(row, col).attr; }

  // Counts changes, so back ends redraw only what moved.
  uint64_t generation() const { return generation_; }
  void Touch() { ++generation_; }

 private:
  Cell cells_[kScreenRows][kScreenCols];
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = false;
  CursorShape cursor_shape_ = CursorShape::kLine;
  uint64_t generation_ = 0;
};

// Clips a rectangle (1-based) to an area of rows x cols; false when nothing
// of it is left.
bool ClipRect(int rows, int cols, int& row, int& col, int& height, int& width);

// The one screen of the program.
Screen& screen();

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_SCREEN_H_
