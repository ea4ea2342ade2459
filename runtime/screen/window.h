// Windows and field entry.
//
// A Window is opened from a definition over what is on the screen, saves
// what lies beneath and puts it back when it is destroyed (a procedure's
// windows close when it returns). Positions inside a window count from 1 at
// its top-left corner (the frame's corner when it has one).
//
// A window holds fields in field order, numbered from 1. Accept() lets the
// user work on the current field until a field is completed or an alerted
// key is pressed:
//  - Enter (or Tab) completes the field and selects the next one; Esc
//    completes it and selects the previous one. The caller may Select()
//    another before the next Accept().
//  - An invisible stop completes at once with the key that brought input to
//    it (0 on the first Accept()).
//  - An entry field takes a typed text through its picture; a text the
//    picture refuses (an impossible date, say) rings the bell, tells the
//    refusal handler why, and input stays on the field with the text kept
//    and the cursor at its end. A value is taken into its variable when the
//    field is completed (or by TakeAll()), never by an alerted key. Input
//    that comes back to the same field after an alerted key (Select() of
//    that field) goes on where it stood, so keys typed for it by the caller
//    land at the cursor. A date field takes ten characters (a four-digit
//    year) and scrolls within its eight. Every window starts in insert
//    mode; Ins toggles overwrite, and the cursor is a block in overwrite,
//    a line in insert.
//  - A list field moves its bar with the arrow keys and completes with any
//    other key, or with an arrow key at its edge.
//  - A menu field moves its highlight between its items and completes with
//    Enter (choice() is the item) or Esc.
//  - A confirm stop waits for one key, shows nothing, and completes with it.
//  - F1 shows the help of the field's keyword, else the window's.
#ifndef HINV_RUNTIME_SCREEN_WINDOW_H_
#define HINV_RUNTIME_SCREEN_WINDOW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/picture.h"
#include "runtime/screen/screen.h"

namespace hinv::rt {

enum class Frame { kNone, kSingle, kDouble };

struct WindowDef {
  int row = 0;  // screen row of the top-left corner; 0 = centred
  int col = 0;  // screen column; 0 = centred
  int height = kScreenRows;
  int width = kScreenCols;
  uint8_t attr = 0x07;  // text attribute, also of the blank interior
  Frame frame = Frame::kNone;
  int frame_attr = -1;  // -1 = attr
  bool shadow = false;  // one cell on the right and bottom
  std::string help;     // help keyword
};

// A variable behind an entry field: text fields hold cp437 text, numeric
// fields (number, money in pence, date day number, time) an integer.
struct TextVar {
  std::function<std::string()> get;
  std::function<void(const std::string&)> set;
};
struct NumVar {
  std::function<int64_t()> get;
  std::function<void(int64_t)> set;
};
TextVar Bind(std::string& s);
NumVar Bind(int64_t& v);
NumVar Bind(int32_t& v);

struct MenuItem {
  int row;
  int col;
  std::string text;  // cp437
};

struct AcceptResult {
  int field = 0;         // the completed field, or the current one
  int key = 0;           // the key that ended input
  bool alerted = false;  // ended by an alerted key; nothing was completed
};

class Window {
 public:
  explicit Window(const WindowDef& def);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Screen position of the top-left corner and the size, shadow excluded.
  int row() const { return row_; }
  int col() const { return col_; }
  int height() const { return def_.height; }
  int width() const { return def_.width; }
  uint8_t attr() const { return def_.attr; }
  const std::string& help() const { return def_.help; }

  // Drawing, window-relative. attr -1 = the window's attribute.
  void Text(int row, int col, std::string_view cp437, int attr = -1);
  void Utf8(int row, int col, std::string_view utf8, int attr = -1);
  // The text cut or padded with blanks to width.
  void Slot(int row, int col, int width, std::string_view cp437, int attr = -1);
  void Blank(int row, int col, int height, int width, int attr = -1);
  void SetAttr(int row, int col, int height, int width, uint8_t attr);
  void Scroll(int row, int col, int height, int width, int n);
  void Box(int row, int col, int height, int width, Frame frame, int attr = -1);
  void ShowCursor(int row, int col);
  void HideCursor();

  // Fields, numbered from 1 in the order added.
  int AddStop();
  int AddConfirm();
  int AddText(int row, int col, const Picture& pic, TextVar var,
              std::string help = "");
  int AddNumber(int row, int col, const Picture& pic, NumVar var,
                std::string help = "");
  // A list of rows x cols cells of cell_width characters, cols cells apart
  // by col_step; the bar covers one cell. Cells are numbered down each
  // column first (cell = rows * (column - 1) + row).
  int AddList(int row, int col, int rows, int cell_width, int cols = 1,
              int col_step = 0, std::string help = "");
  int AddMenu(std::vector<MenuItem> items, std::string help = "");
  // How a menu moves between its items: in item order (the default), or by
  // screen position for Left and Right (nearest item of the other column).
  void SetMenuColumns(int field, bool by_columns);

  void Alert(int key);
  void AlertAll(std::initializer_list<int> keys);
  void ClearAlerts();

  AcceptResult Accept();
  void Select(int field);
  // Input goes back to an entry field with its text as it stands, the
  // cursor at the text's end, for Backspace and typing to edit it (after a
  // value was refused).
  void Edit(int field);
  // Refuses an entry field's text: the bell, the refusal handler, Edit().
  void Refuse(int field);
  // Told why a typed text was refused (one short line), to show it.
  void SetRefusalHandler(std::function<void(const std::string&)> handler);
  int current() const { return current_; }
  int field_count() const;

  // List and menu state.
  int bar() const;  // bar cell of the current list (1-based)
  int bar(int field) const;
  void SetBar(int field, int cell);
  int choice(int field) const;  // item of a menu, from 1
  void SetChoice(int field, int item);
  uint8_t bar_attr() const;
  void SetBarAttr(uint8_t attr);

  // Field values: all fields' values from the screen into their variables;
  // all (or one) from the variables to the screen.
  void TakeAll();
  // One entry field's value from the screen; false (nothing taken) when its
  // picture refuses the text, e.g. an impossible date.
  bool Take(int field);
  void Display();
  void Display(int field);
  // Screen position of a field.
  int field_row(int field) const;
  int field_col(int field) const;
  int field_height(int field) const;

  class Impl;

 private:
  WindowDef def_;
  int row_ = 1;
  int col_ = 1;
  int current_ = 1;
  std::unique_ptr<Impl> impl_;
};

// The window on top (for help), or nullptr.
Window* TopWindow();

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_WINDOW_H_
