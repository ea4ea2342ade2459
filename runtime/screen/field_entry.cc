// Field entry: stops, entry fields, lists and menus of a window.
#include <algorithm>
#include <cstdlib>

#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"
#include "runtime/screen/window_impl.h"

namespace hinv::rt {
namespace {

// The most bytes an entry field's text holds: a date takes a four-digit
// year ("dd/mm/yyyy") in its eight-character slot and scrolls.
constexpr int kLongDate = 10;
int Capacity(const Field& f) {
  return f.pic.kind == PictureKind::kDate ? std::max(kLongDate, f.pic.width)
                                          : f.pic.width;
}

int TextEnd(const Field& f) {
  return std::min<int>(TrimRight(f.buf).size(), Capacity(f));
}

// Why a picture refused a text, in a line that fits a form's message slot.
std::string RefusalText(const Picture& pic) {
  switch (pic.kind) {
    case PictureKind::kDate:
      return "Not a valid date: dd/mm/yy";
    case PictureKind::kTime:
      return "Not a valid time: hh:mm:ss";
    case PictureKind::kMoney:
      return "Not a valid amount";
    default:
      return "Not a valid number";
  }
}

}  // namespace

// --- Adding fields ---------------------------------------------------------

int Window::AddStop() {
  impl_->fields.push_back(Field{});
  return field_count();
}

int Window::AddConfirm() {
  Field f;
  f.kind = FieldKind::kConfirm;
  impl_->fields.push_back(f);
  return field_count();
}

int Window::AddText(int row, int col, const Picture& pic, TextVar var,
                    std::string help) {
  Field f;
  f.kind = FieldKind::kText;
  f.row = row_ + row - 1;
  f.col = col_ + col - 1;
  f.pic = pic;
  f.text_var = std::move(var);
  f.help = std::move(help);
  impl_->fields.push_back(std::move(f));
  Display(field_count());
  return field_count();
}

int Window::AddNumber(int row, int col, const Picture& pic, NumVar var,
                      std::string help) {
  Field f;
  f.kind = FieldKind::kNumber;
  f.row = row_ + row - 1;
  f.col = col_ + col - 1;
  f.pic = pic;
  f.num_var = std::move(var);
  f.help = std::move(help);
  impl_->fields.push_back(std::move(f));
  Display(field_count());
  return field_count();
}

int Window::AddList(int row, int col, int rows, int cell_width, int cols,
                    int col_step, std::string help) {
  Field f;
  f.kind = FieldKind::kList;
  f.row = row_ + row - 1;
  f.col = col_ + col - 1;
  f.rows = std::max(rows, 1);
  f.cell_width = std::max(cell_width, 1);
  f.cols = std::max(cols, 1);
  f.col_step = col_step > 0 ? col_step : f.cell_width;
  f.help = std::move(help);
  impl_->fields.push_back(std::move(f));
  return field_count();
}

int Window::AddMenu(std::vector<MenuItem> items, std::string help) {
  Field f;
  f.kind = FieldKind::kMenu;
  for (MenuItem& it : items) {
    it.row = row_ + it.row - 1;
    it.col = col_ + it.col - 1;
  }
  f.items = std::move(items);
  if (!f.items.empty()) {
    f.row = f.items[0].row;
    f.col = f.items[0].col;
  }
  f.help = std::move(help);
  impl_->fields.push_back(std::move(f));
  Display(field_count());
  return field_count();
}

void Window::SetMenuColumns(int field, bool by_columns) {
  impl_->field(field).by_columns = by_columns;
}

void Window::Alert(int key) { impl_->alerts.insert(key); }
void Window::AlertAll(std::initializer_list<int> keys) {
  impl_->alerts.insert(keys.begin(), keys.end());
}
void Window::ClearAlerts() { impl_->alerts.clear(); }

int Window::field_count() const {
  return static_cast<int>(impl_->fields.size());
}

void Window::Select(int field) {
  if (field_count() == 0) return;
  current_ = std::clamp(field, 1, field_count());
  if (impl_->resume_field != current_) impl_->resume_field = 0;
  // The key the caller is acting on brings input here; before the first
  // Accept() there is none.
  impl_->arrival_key = impl_->accepted_once ? LastKey() : 0;
}

void Window::Edit(int field) {
  Select(field);
  Field& f = impl_->field(current_);
  if (!f.is_entry()) return;
  if (!f.typed.empty()) {
    f.buf = f.typed;
    f.edited = true;  // taken again when the field is completed
  }
  f.buf = Pad(f.buf, Capacity(f));
  f.pos = TextEnd(f);
  f.fresh = false;
  impl_->resume_field = current_;
}

void Window::Refuse(int field) {
  Select(field);
  Field& f = impl_->field(current_);
  if (f.is_entry()) impl_->RefuseEntry(f);
}

void Window::SetRefusalHandler(
    std::function<void(const std::string&)> handler) {
  impl_->on_refused = std::move(handler);
}

void Window::Impl::RefuseEntry(Field& f) {
  Bell();
  if (on_refused) on_refused(RefusalText(f.pic));
  f.buf = Pad(f.buf, Capacity(f));
  f.pos = TextEnd(f);
  f.fresh = false;
  resume_field = static_cast<int>(&f - fields.data()) + 1;
}

// --- State -----------------------------------------------------------------

int Window::bar() const { return bar(current_); }
int Window::bar(int field) const { return impl_->field(field).bar; }

void Window::SetBar(int field, int cell) {
  Field& f = impl_->field(field);
  f.bar = std::clamp(cell, 1, f.rows * f.cols);
  impl_->PaintList(f);
}

int Window::choice(int field) const { return impl_->field(field).choice; }

void Window::SetChoice(int field, int item) {
  Field& f = impl_->field(field);
  if (f.items.empty()) return;
  f.choice = std::clamp(item, 1, static_cast<int>(f.items.size()));
  impl_->PaintMenu(f);
}

uint8_t Window::bar_attr() const { return impl_->bar_attr; }
void Window::SetBarAttr(uint8_t attr) { impl_->bar_attr = attr; }

// A value taken completes its field: input that comes back to it arrives
// afresh.
bool Window::Take(int field) {
  Field& f = impl_->field(field);
  if (!f.is_entry()) return true;
  if (!impl_->Take(f)) return false;
  if (impl_->resume_field == field) impl_->resume_field = 0;
  return true;
}

void Window::TakeAll() {
  for (int n = 1; n <= field_count(); ++n) Take(n);
}

void Window::Display() {
  for (int n = 1; n <= field_count(); ++n) Display(n);
}

void Window::Display(int field) { impl_->Show(field); }

int Window::field_row(int field) const { return impl_->field(field).row; }
int Window::field_col(int field) const { return impl_->field(field).col; }
int Window::field_height(int field) const {
  const Field& f = impl_->field(field);
  return f.kind == FieldKind::kList ? f.rows : 1;
}

// --- Drawing fields --------------------------------------------------------

int Window::Impl::ListCellRow(const Field& f, int cell) const {
  return f.row + (cell - 1) % f.rows;
}
int Window::Impl::ListCellCol(const Field& f, int cell) const {
  return f.col + (cell - 1) / f.rows * f.col_step;
}

void Window::Impl::PaintList(const Field& f) {
  Screen& s = screen();
  for (int cell = 1; cell <= f.rows * f.cols; ++cell)
    s.SetAttr(ListCellRow(f, cell), ListCellCol(f, cell), 1, f.cell_width,
              cell == f.bar ? bar_attr : win->attr());
}

void Window::Impl::PaintMenu(const Field& f) {
  for (size_t i = 0; i < f.items.size(); ++i) {
    const MenuItem& it = f.items[i];
    screen().Put(it.row, it.col, it.text,
                 static_cast<int>(i) + 1 == f.choice ? bar_attr : win->attr());
  }
}

// The slot shows pic.width bytes of the text from f.scroll, moved so that
// the cursor stays inside it.
void Window::Impl::ShowEntry(Field& f) {
  const int width = f.pic.width;
  const int spare = std::max(0, static_cast<int>(f.buf.size()) - width);
  // The cursor just past the last cell stands on that cell, as in a field
  // that does not scroll.
  f.scroll = std::clamp(f.scroll, f.pos - width, f.pos);
  f.scroll = std::clamp(f.scroll, 0, spare);
  screen().Put(f.row, f.col, Pad(f.buf.substr(f.scroll), width), win->attr());
}

void Window::Impl::Show(int n) {
  Field& f = field(n);
  switch (f.kind) {
    case FieldKind::kText:
    case FieldKind::kNumber:
      f.buf = Pad(f.kind == FieldKind::kText
                      ? (f.text_var.get ? f.text_var.get() : "")
                      : Format(f.pic, f.num_var.get ? f.num_var.get() : 0),
                  f.pic.width);
      f.edited = false;
      f.pos = f.scroll = 0;
      f.fresh = true;
      f.typed.clear();
      if (resume_field == n) resume_field = 0;
      ShowEntry(f);
      break;
    case FieldKind::kList:
      PaintList(f);
      break;
    case FieldKind::kMenu:
      PaintMenu(f);
      break;
    default:
      break;
  }
}

bool Window::Impl::Take(Field& f) {
  if (f.kind == FieldKind::kText) {
    if (f.text_var.set) f.text_var.set(f.buf);
    f.edited = false;
    return true;
  }
  // A number the user did not touch keeps its stored value exactly (a date
  // shown with a two-digit year must not move by a century).
  if (!f.edited) return true;
  int64_t value = 0;
  if (!Parse(f.pic, f.buf, &value)) return false;
  if (f.num_var.set) f.num_var.set(value);
  f.edited = false;
  return true;
}

// --- Accept ----------------------------------------------------------------

AcceptResult Window::Accept() {
  Impl& im = *impl_;
  AcceptResult r;
  if (im.fields.empty()) {
    r.key = TakeKey();
    r.alerted = im.alerts.count(r.key) > 0;
  } else {
    current_ = std::clamp(current_, 1, field_count());
    im.accepting = true;
    switch (im.field(current_).kind) {
      case FieldKind::kStop:
        r = im.AcceptStop(current_);
        break;
      case FieldKind::kConfirm:
        r = im.AcceptConfirm(current_);
        break;
      case FieldKind::kText:
      case FieldKind::kNumber:
        r = im.AcceptEntry(current_);
        break;
      case FieldKind::kList:
        r = im.AcceptList(current_);
        break;
      case FieldKind::kMenu:
        r = im.AcceptMenu(current_);
        break;
    }
    im.accepting = false;
  }
  im.accepted_once = true;
  SetLastKey(r.key);
  return r;
}

// Ends input on field n with a key and chooses the field input goes to next:
// Esc the previous one (field 1 stays), Enter and Tab the next one (the last
// stays); a stop passes on with any other key too, while a list, menu or
// confirm stop keeps input on itself.
AcceptResult Window::Impl::Complete(int n, int key) {
  int count = static_cast<int>(fields.size());
  int next = n;
  bool forward = key == kEnter || key == kTab ||
                 (field(n).kind == FieldKind::kStop && key != kEsc);
  if (key == kEsc)
    next = std::max(1, n - 1);
  else if (forward)
    next = std::min(count, n + 1);
  win->current_ = next;
  arrival_key = key;
  return AcceptResult{n, key, false};
}

AcceptResult Window::Impl::AcceptStop(int n) {
  return Complete(n, arrival_key);
}

AcceptResult Window::Impl::AcceptConfirm(int n) {
  int k = TakeKey();
  if (alerts.count(k)) return {n, k, true};
  return Complete(n, k);
}

AcceptResult Window::Impl::AcceptEntry(int n) {
  Field& f = field(n);
  const int capacity = Capacity(f);
  f.buf = Pad(f.buf, capacity);
  if (resume_field != n) {
    f.fresh = true;  // the first typed character replaces the whole text
    f.pos = 0;
  }
  resume_field = 0;
  Screen& s = screen();
  for (;;) {
    ShowEntry(f);
    s.SetCursorShape(overwrite ? Screen::CursorShape::kBlock
                               : Screen::CursorShape::kLine);
    s.ShowCursor(f.row, f.col + std::min(f.pos - f.scroll, f.pic.width - 1));
    int k = TakeKey();
    if (alerts.count(k)) {
      resume_field = n;  // a Select() of this field goes on from here
      s.SetCursorShape(Screen::CursorShape::kLine);
      return {n, k, true};
    }
    if (k == kEnter || k == kTab || k == kEsc) {
      if (!Take(f)) {
        RefuseEntry(f);
        resume_field = 0;
        continue;
      }
      std::string typed = f.buf;
      Show(n);
      f.typed = std::move(typed);
      s.HideCursor();
      s.SetCursorShape(Screen::CursorShape::kLine);
      return Complete(n, k);
    }
    EditKey(f, k, capacity);
  }
}

void Window::Impl::EditKey(Field& f, int k, int capacity) {
  switch (k) {
    // A key that changes nothing leaves the field as it arrived, so the
    // next typed character still replaces the whole text.
    case kLeft:
      if (f.pos > 0) {
        --f.pos;
        f.fresh = false;
      }
      return;
    case kRight:
      if (f.pos < capacity) {
        ++f.pos;
        f.fresh = false;
      }
      return;
    case kHome:
      f.fresh = false;
      f.pos = 0;
      return;
    case kEnd:
      f.fresh = false;
      f.pos = TextEnd(f);
      return;
    case kIns:
      overwrite = !overwrite;
      return;
    case kBackspace:
      if (f.pos > 0) {
        f.fresh = false;
        f.buf.erase(f.pos - 1, 1);
        f.buf.push_back(' ');
        --f.pos;
        f.edited = true;
      }
      return;
    case kDel:
      if (f.pos < capacity) {
        f.fresh = false;
        f.buf.erase(f.pos, 1);
        f.buf.push_back(' ');
        f.edited = true;
      }
      return;
    default:
      break;
  }
  // Any other key without a function here changes nothing.
  if (!IsPrintable(k)) return;
  const char c = static_cast<char>(k);
  if (!Accepts(f.pic, c)) return Bell();
  if (f.fresh) {
    f.buf = Pad(std::string(1, c), capacity);
    f.pos = 1;
    f.fresh = false;
  } else if (f.pos >= capacity) {
    return Bell();
  } else if (overwrite) {
    f.buf[f.pos++] = c;
  } else if (f.buf.back() != ' ') {
    return Bell();  // full: inserting would push a character out
  } else {
    f.buf.insert(f.buf.begin() + f.pos, c);
    f.buf.pop_back();
    ++f.pos;
  }
  f.edited = true;
}

AcceptResult Window::Impl::AcceptList(int n) {
  Field& f = field(n);
  for (;;) {
    PaintList(f);
    int k = TakeKey();
    if (alerts.count(k)) return {n, k, true};
    int r = (f.bar - 1) % f.rows;
    int c = (f.bar - 1) / f.rows;
    if (k == kUp && r > 0) {
      --f.bar;
    } else if (k == kDown && r < f.rows - 1) {
      ++f.bar;
    } else if (k == kLeft && f.cols > 1 && c > 0) {
      f.bar -= f.rows;
    } else if (k == kRight && f.cols > 1 && c < f.cols - 1) {
      f.bar += f.rows;
    } else {
      return Complete(n, k);
    }
  }
}

namespace {

// The item of the other half of the window nearest by row to item cur.
int OtherColumnItem(const std::vector<MenuItem>& items, int cur, int middle) {
  bool left = items[cur - 1].col < middle;
  int best = cur;
  int best_dist = 1 << 30;
  for (size_t i = 0; i < items.size(); ++i) {
    if ((items[i].col < middle) == left) continue;
    int d = std::abs(items[i].row - items[cur - 1].row);
    if (d < best_dist) {
      best = static_cast<int>(i) + 1;
      best_dist = d;
    }
  }
  return best;
}

}  // namespace

AcceptResult Window::Impl::AcceptMenu(int n) {
  Field& f = field(n);
  const int count = static_cast<int>(f.items.size());
  if (count == 0) {
    int k = TakeKey();
    return alerts.count(k) ? AcceptResult{n, k, true} : Complete(n, k);
  }
  f.choice = std::clamp(f.choice, 1, count);
  const int middle = win->col() + win->width() / 2;
  for (;;) {
    PaintMenu(f);
    int k = TakeKey();
    if (alerts.count(k)) return {n, k, true};
    switch (k) {
      case kEnter:
      case kEsc:
        return Complete(n, k);
      case kDown:
        f.choice = f.choice % count + 1;
        break;
      case kUp:
        f.choice = (f.choice + count - 2) % count + 1;
        break;
      case kRight:
      case kLeft:
        if (f.by_columns)
          f.choice = OtherColumnItem(f.items, f.choice, middle);
        else if (k == kRight)
          f.choice = f.choice % count + 1;
        else
          f.choice = (f.choice + count - 2) % count + 1;
        break;
      case kHome:
        f.choice = 1;
        break;
      case kEnd:
        f.choice = count;
        break;
      default:
        break;
    }
  }
}

}  // namespace hinv::rt
