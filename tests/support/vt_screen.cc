/*
 * Interprets terminal output byte by byte and keeps the resulting grid of characters. Feed is a
 * state machine whose state lives in members, so an escape sequence or UTF-8 character may be
 * split between two calls. Text goes to Put and complete control sequences to Csi; both work on
 * the 0-based cursor, the scroll region top_ to bottom_ and the pending wrap. Text and Contains
 * read the grid, counting from 1.
 */
#include "tests/support/vt_screen.h"

#include <algorithm>
#include <cstdlib>

namespace hinv::testing {

VtScreen::VtScreen(int rows, int cols)
    : rows_(rows),
      cols_(cols),
      cells_(rows, std::vector<std::string>(cols, " ")),
      bottom_(rows - 1) {}

// Cells outside the screen are left out, not padded, so the result can hold fewer than n
// characters.
std::string VtScreen::Text(int r, int c, int n) const {
  std::string out;
  if (r < 1 || r > rows_) return out;
  for (int i = c - 1; i < c - 1 + n && i < cols_; ++i)
    if (i >= 0) out += cells_[r - 1][i];
  return out;
}

// Rows are searched one at a time, so text that wraps onto the next row is not found.
bool VtScreen::Contains(const std::string& text) const {
  for (int r = 1; r <= rows_; ++r)
    if (Text(r, 1, cols_).find(text) != std::string::npos) return true;
  return false;
}

void VtScreen::Clamp() {
  r_ = std::clamp(r_, 0, rows_ - 1);
  c_ = std::clamp(c_, 0, cols_ - 1);
}

// Rows top to bottom inclusive move up and those outside stay. After the erase the rows below have
// shifted by one; inserting at bottom puts them back. With top 0 and bottom 2, rows A B C D become
// B C blank D.
void VtScreen::ScrollUp(int top, int bottom, int n) {
  for (int i = 0; i < n; ++i) {
    cells_.erase(cells_.begin() + top);
    cells_.insert(cells_.begin() + bottom,
                  std::vector<std::string>(cols_, " "));
  }
}

void VtScreen::ScrollDown(int top, int bottom, int n) {
  for (int i = 0; i < n; ++i) {
    cells_.erase(cells_.begin() + bottom);
    cells_.insert(cells_.begin() + top, std::vector<std::string>(cols_, " "));
  }
}

// Only the region's last row scrolls. A cursor below the region moves down to the last screen row
// and then stays there.
void VtScreen::LineFeed() {
  if (r_ == bottom_)
    ScrollUp(top_, bottom_, 1);
  else if (r_ < rows_ - 1)
    ++r_;
}

// Writing the last column leaves the cursor on it and only notes a wrap; the next glyph performs
// it. So a full bottom row does not scroll the screen until more text arrives.
void VtScreen::Put(const std::string& glyph) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    c_ = 0;
    LineFeed();
  }
  cells_[r_][c_] = glyph;
  last_glyph_ = glyph;
  if (c_ == cols_ - 1)
    wrap_pending_ = true;
  else
    ++c_;
}

void VtScreen::Csi(char final, const std::string& params) {
  bool priv = !params.empty() && (params[0] == '?' || params[0] == '>');
  std::vector<int> p;
  {
    std::string cur;
    for (char ch : priv ? params.substr(1) : params) {
      if (ch == ';') {
        p.push_back(cur.empty() ? 0 : std::atoi(cur.c_str()));
        cur.clear();
      } else {
        cur += ch;
      }
    }
    // The last parameter has no semicolon after it, so p has at least one entry: "5;10" gives 5
    // and 10, ";7" gives 0 and 7, and no parameters give a single 0.
    p.push_back(cur.empty() ? 0 : std::atoi(cur.c_str()));
  }
  if (priv) return;  // modes
  // Zero counts as missing, so both take the default: "H" alone goes to row 1, column 1, and
  // "5;10H" sets r_ to 4 and c_ to 9.
  auto arg = [&](size_t i, int def) {
    return i < p.size() && p[i] > 0 ? p[i] : def;
  };
  std::vector<std::string>& line = cells_[r_];
  wrap_pending_ = false;
  switch (final) {
    case 'H':
    case 'f':
      r_ = arg(0, 1) - 1;
      c_ = arg(1, 1) - 1;
      Clamp();
      // Called in the middle of Feed: the screen shows everything before this sequence and nothing
      // after it.
      if (on_move_) on_move_(ctx_);
      break;
    case 'A': r_ -= arg(0, 1); Clamp(); break;
    case 'B': r_ += arg(0, 1); Clamp(); break;
    case 'C': c_ += arg(0, 1); Clamp(); break;
    case 'D': c_ -= arg(0, 1); Clamp(); break;
    case 'G': c_ = arg(0, 1) - 1; Clamp(); break;
    case 'd': r_ = arg(0, 1) - 1; Clamp(); break;
    case 'K': {
      int mode = p.empty() ? 0 : p[0];
      // With c_ at 10 in 80 columns, mode 0 blanks 10 to 79, mode 1 blanks 0 to 10, and other
      // modes blank the whole row.
      int from = mode == 0 ? c_ : 0;
      int to = mode == 1 ? c_ : cols_ - 1;
      for (int i = from; i <= to; ++i) line[i] = " ";
      break;
    }
    case 'J': {
      int mode = p.empty() ? 0 : p[0];
      if (mode == 0) {
        for (int i = c_; i < cols_; ++i) line[i] = " ";
        for (int r = r_ + 1; r < rows_; ++r)
          cells_[r].assign(cols_, " ");
      } else if (mode == 1) {
        for (int i = 0; i <= c_; ++i) line[i] = " ";
        for (int r = 0; r < r_; ++r) cells_[r].assign(cols_, " ");
      } else {
        for (auto& row : cells_) row.assign(cols_, " ");
      }
      break;
    }
    case 'X':
      for (int i = c_; i < c_ + arg(0, 1) && i < cols_; ++i) line[i] = " ";
      break;
    case '@':
      // Each insertion drops the row's last cell, so the row keeps cols_ cells and indexing by
      // column stays valid.
      for (int i = 0; i < arg(0, 1); ++i) {
        line.insert(line.begin() + c_, " ");
        line.pop_back();
      }
      break;
    case 'P':
      for (int i = 0; i < arg(0, 1); ++i) {
        line.erase(line.begin() + c_);
        line.push_back(" ");
      }
      break;
    case 'L':
      // The cursor's row serves as the top of the scroll, so rows above it stay. Outside the
      // region the sequence does nothing.
      if (r_ >= top_ && r_ <= bottom_) ScrollDown(r_, bottom_, arg(0, 1));
      break;
    case 'M':
      if (r_ >= top_ && r_ <= bottom_) ScrollUp(r_, bottom_, arg(0, 1));
      break;
    case 'S': ScrollUp(top_, bottom_, arg(0, 1)); break;
    case 'T': ScrollDown(top_, bottom_, arg(0, 1)); break;
    case 'b':
      for (int i = 0; i < arg(0, 1); ++i) Put(last_glyph_);
      break;
    case 'r':
      top_ = arg(0, 1) - 1;
      bottom_ = arg(1, rows_) - 1;
      // An empty or reversed region falls back to the whole screen. "3;20r" gives top_ 2 and
      // bottom_ 19.
      if (top_ >= bottom_) {
        top_ = 0;
        bottom_ = rows_ - 1;
      }
      r_ = c_ = 0;
      break;
    default:
      break;  // colours (m) and the rest change no text
  }
}

void VtScreen::Feed(const std::string& bytes) {
  for (char ch : bytes) {
    unsigned char u = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kText:
        // Bytes still owed to a character are taken before anything else is looked at. A lead byte
        // of 0xE2 sets utf8_left_ to 2, and Put runs on the second byte after it.
        if (utf8_left_ > 0) {
          utf8_ += ch;
          if (--utf8_left_ == 0) Put(utf8_);
          continue;
        }
        if (u == 0x1B) {
          state_ = State::kEsc;
        } else if (u == '\r') {
          c_ = 0;
          wrap_pending_ = false;
        } else if (u == '\n' || u == 0x0B || u == 0x0C) {
          LineFeed();
          wrap_pending_ = false;
        } else if (u == '\b') {
          if (c_ > 0) --c_;
          wrap_pending_ = false;
        } else if (u == '\t') {
          // Moves to the next multiple of 8, from column 3 or 7 to 8 and from 8 to 16, stopping at
          // the last column.
          c_ = std::min(cols_ - 1, (c_ / 8 + 1) * 8);
        } else if (u < 0x20 || u == 0x7F) {
          // bell and other controls
        } else if (u >= 0xC0) {
          utf8_ = std::string(1, ch);
          utf8_left_ = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : 1;
        } else if (u >= 0x80) {
          // a stray continuation byte
        } else {
          Put(std::string(1, ch));
        }
        break;
      case State::kEsc:
        // Set first, so a one-character escape returns to text; the branches that need more bytes
        // override it.
        state_ = State::kText;
        if (ch == '[') {
          state_ = State::kCsi;
          params_.clear();
        } else if (ch == ']') {
          state_ = State::kOsc;
        } else if (ch == '(' || ch == ')' || ch == '*' || ch == '+' ||
                   ch == '#' || ch == '%') {
          state_ = State::kEscSkip;
        } else if (ch == '7') {
          saved_r_ = r_;
          saved_c_ = c_;
        } else if (ch == '8') {
          r_ = saved_r_;
          c_ = saved_c_;
        } else if (ch == 'M') {
          if (r_ == top_)
            ScrollDown(top_, bottom_, 1);
          else if (r_ > 0)
            --r_;
        } else if (ch == 'D') {
          LineFeed();
        } else if (ch == 'E') {
          c_ = 0;
          LineFeed();
        } else if (ch == 'c') {
          for (auto& row : cells_) row.assign(cols_, " ");
          r_ = c_ = 0;
        }
        break;
      case State::kEscSkip:
        state_ = State::kText;
        break;
      case State::kOsc:
        if (u == 0x07 || u == 0x1B) state_ = State::kText;
        break;
      case State::kCsi:
        // A byte from 0x40 to 0x7E ends the sequence; those before it gather in params_.
        if (u >= 0x40 && u <= 0x7E) {
          state_ = State::kText;
          Csi(ch, params_);
        } else {
          params_ += ch;
        }
        break;
    }
  }
}

}  // namespace hinv::testing
