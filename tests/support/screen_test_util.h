// Screen tests: a fixture with a fresh headless terminal and a clear screen,
// and checks of the text (UTF-8) and attributes at a row and column.
#ifndef HINV_TESTS_SUPPORT_SCREEN_TEST_UTIL_H_
#define HINV_TESTS_SUPPORT_SCREEN_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/screen/terminal.h"

namespace hinv::testing {

// Clears the screen to blanks in attribute 0x07, hides the cursor and
// forgets keys typed ahead.
void ResetScreen();

// The screen as text: 25 rows of UTF-8 between bars, then with
// attributes=true the attribute of every cell as two hex digits.
std::string DumpScreen(bool attributes = false);

// Whether the UTF-8 text stands on the screen from (row, col).
::testing::AssertionResult TextAt(int row, int col, const std::string& utf8);
// Whether width cells from (row, col) all have the attribute.
::testing::AssertionResult AttrAt(int row, int col, uint8_t attr,
                                  int width = 1);

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  rt::HeadlessTerminal& term() { return *term_; }
  void Keys(const std::vector<int>& keys) { term_->Push(keys); }
  void Type(const std::string& utf8) { term_->Type(utf8); }

 private:
  rt::HeadlessTerminal* term_ = nullptr;
};

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_SCREEN_TEST_UTIL_H_
