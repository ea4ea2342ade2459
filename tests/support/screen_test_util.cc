/*
 * Gives screen tests a known starting state and readable failures. The fixture switches to the
 * headless terminal, then blanks the shared screen and empties the keyboard; the checks read that
 * same screen cell by cell. Rows and columns count from 1. A failed comparison adds a dump of the
 * screen to its message.
 */
#include "tests/support/screen_test_util.h"

#include <cstdio>

#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window_internal.h"

namespace hinv::testing {
namespace {

// Counts the bytes that start a character by skipping continuation bytes (10xxxxxx): "é" is the
// two bytes C3 A9 and counts as 1.
int Utf8Length(const std::string& s) {
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

void ResetScreen() {
  rt::Screen& s = rt::screen();
  s.Fill(1, 1, rt::kScreenRows, rt::kScreenCols, ' ', 0x07);
  s.HideCursor();
  rt::ResetKeyboard();
}

std::string DumpScreen(bool attributes) {
  const rt::Screen& s = rt::screen();
  std::string out;
  char buf[8];
  for (int r = 1; r <= rt::kScreenRows; ++r) {
    std::snprintf(buf, sizeof buf, "%2d|", r);
    out += buf + s.RowText(r) + "|\n";
  }
  if (attributes) {
    for (int r = 1; r <= rt::kScreenRows; ++r) {
      std::snprintf(buf, sizeof buf, "%2d|", r);
      out += buf;
      for (int c = 1; c <= rt::kScreenCols; ++c) {
        std::snprintf(buf, sizeof buf, "%02X", s.Attr(r, c));
        out += buf;
      }
      out += "\n";
    }
  }
  return out;
}

bool OnScreen(int row, int col) {
  return row >= 1 && row <= rt::kScreenRows && col >= 1 &&
         col <= rt::kScreenCols;
}

::testing::AssertionResult TextAt(int row, int col, const std::string& utf8) {
  if (!OnScreen(row, col))
    return ::testing::AssertionFailure() << row << "," << col << " is off the screen";
  // The width is asked for in characters, not bytes, or text with accents would read too many
  // cells.
  std::string got = rt::screen().Text(row, col, Utf8Length(utf8));
  if (got == utf8) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "at " << row << "," << col << " expected \"" << utf8
         << "\" but found \"" << got << "\"\n"
         << DumpScreen();
}

::testing::AssertionResult AttrAt(int row, int col, uint8_t attr, int width) {
  // Testing the first and last cell is enough, as the cells lie in one row.
  if (!OnScreen(row, col) || !OnScreen(row, col + width - 1))
    return ::testing::AssertionFailure() << row << "," << col << " is off the screen";
  for (int c = col; c < col + width; ++c) {
    uint8_t got = rt::screen().Attr(row, c);
    if (got != attr) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "attribute at %d,%d is %02X, not %02X",
                    row, c, got, attr);
      return ::testing::AssertionFailure() << buf << "\n"
                                           << DumpScreen(true);
    }
  }
  return ::testing::AssertionSuccess();
}

void ScreenTest::SetUp() {
  // Comes first, so that the reset below already works with the headless terminal in place.
  term_ = &rt::UseHeadless();
  ResetScreen();
  // The last key is global state, so one left by an earlier test has to be cleared.
  rt::SetLastKey(0);
}

void ScreenTest::TearDown() {
  // Keys the test pushed but did not read must not reach the next one.
  rt::ResetKeyboard();
}

}  // namespace hinv::testing
