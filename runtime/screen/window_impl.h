// The inside of a window: what it covers and its fields.
#ifndef HINV_RUNTIME_SCREEN_WINDOW_IMPL_H_
#define HINV_RUNTIME_SCREEN_WINDOW_IMPL_H_

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/screen/window.h"

namespace hinv::rt {

enum class FieldKind { kStop, kConfirm, kText, kNumber, kList, kMenu };

struct Field {
  FieldKind kind = FieldKind::kStop;
  int row = 0;  // screen position of the field (first cell, first item)
  int col = 0;
  std::string help;
  // Entry fields: the text on screen (exactly pic.width bytes).
  Picture pic;
  TextVar text_var;
  NumVar num_var;
  std::string buf;      // pic.width bytes, or more where the text scrolls
  bool edited = false;  // typed into since last displayed or taken
  // Where editing stands: the cursor (a byte of buf), whether the next
  // typed character replaces the whole text, the first byte shown.
  int pos = 0;
  bool fresh = true;
  int scroll = 0;
  // The text as typed when the field was last completed, until it is
  // displayed again: a value refused after it was taken comes back so.
  std::string typed;
  // Lists.
  int rows = 1;
  int cell_width = 0;
  int cols = 1;
  int col_step = 0;
  int bar = 1;
  // Menus (item positions are screen positions).
  std::vector<MenuItem> items;
  int choice = 1;
  bool by_columns = false;

  bool is_entry() const {
    return kind == FieldKind::kText || kind == FieldKind::kNumber;
  }
};

class Window::Impl {
 public:
  explicit Impl(Window* w) : win(w) {}

  // The rectangle saved from beneath the window (shadow included, clipped).
  int save_row = 1, save_col = 1, save_height = 0, save_width = 0;
  std::vector<Cell> saved;
  bool cursor_visible = false;
  int cursor_row = 1, cursor_col = 1;

  bool Covers(int r, int c) const {
    return r >= save_row && r < save_row + save_height && c >= save_col &&
           c < save_col + save_width;
  }
  Cell& SavedAt(int r, int c) {
    return saved[(r - save_row) * save_width + (c - save_col)];
  }

  Window* win;
  std::vector<Field> fields;
  std::set<int> alerts;
  uint8_t bar_attr = 0x30;
  int arrival_key = 0;  // the key that brought input to the current field
  bool accepting = false;
  bool accepted_once = false;
  // The entry field whose editing goes on where it stood on its next
  // Accept() (left by an alerted key, or sent back by Edit()); 0 for none.
  int resume_field = 0;
  bool overwrite = false;  // Ins: overwrite instead of insert
  std::function<void(const std::string&)> on_refused;

  Field& field(int n) { return fields.at(n - 1); }
  const Field& field(int n) const { return fields.at(n - 1); }

  // Field entry (field_entry.cc).
  AcceptResult AcceptStop(int n);
  AcceptResult AcceptConfirm(int n);
  AcceptResult AcceptEntry(int n);
  // One editing key on an entry field (moving, Ins, deleting, typing).
  void EditKey(Field& f, int key, int capacity);
  AcceptResult AcceptList(int n);
  AcceptResult AcceptMenu(int n);
  AcceptResult Complete(int n, int key);
  // Parses an entry field's text into its variable; false when refused.
  bool Take(Field& f);
  void Show(int n);
  void PaintList(const Field& f);
  void PaintMenu(const Field& f);
  void ShowEntry(Field& f);
  // Rings the bell, says why, and leaves the text for editing at its end.
  void RefuseEntry(Field& f);
  int ListCellRow(const Field& f, int cell) const;
  int ListCellCol(const Field& f, int cell) const;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_WINDOW_IMPL_H_
