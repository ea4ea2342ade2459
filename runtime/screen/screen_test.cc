/*
 * Checks the screen buffer, the key queue and the flush limit against a headless terminal whose
 * keys come from a script. The tests queue keys or text, read them back through TakeKey(), and
 * judge the outcome by the screen's cells or the terminal's counts of presents and bells. The
 * abort test stands outside the fixture and installs its own headless terminal.
 */
#include "runtime/screen/screen.h"

#include <gtest/gtest.h>

#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/terminal.h"
#include "tests/support/screen_test_util.h"

namespace hinv::rt {
namespace {

using hinv::testing::AttrAt;
using hinv::testing::TextAt;

class ScreenKeyboardTest : public hinv::testing::ScreenTest {};

TEST_F(ScreenKeyboardTest, PutClipsAtTheEdgeAndShowsUtf8) {
  // Column 78 of 80 leaves three cells, so the c is dropped. The pound sign takes one cell, as its
  // single cp437 byte 0x9C.
  screen().Put(3, 78, Cp("£abc"), 0x1E);
  EXPECT_TRUE(TextAt(3, 78, "£ab"));
  EXPECT_TRUE(AttrAt(3, 78, 0x1E, 3));
  EXPECT_EQ(screen().RowBytes(3).substr(77), "\x9c" "ab");
}

TEST_F(ScreenKeyboardTest, ScrollMovesRowsAndBlanksTheFreedOnes) {
  for (int r = 1; r <= 4; ++r) screen().Put(r, 1, std::string(1, '0' + r), 7);
  screen().Scroll(1, 1, 4, 1, 1, 0x17);
  EXPECT_TRUE(TextAt(1, 1, "2"));
  EXPECT_TRUE(TextAt(3, 1, "4"));
  EXPECT_TRUE(TextAt(4, 1, " "));
  EXPECT_TRUE(AttrAt(4, 1, 0x17));
  // A negative count moves rows down: 2, 3, 4, blank becomes blank, blank, 2, 3.
  screen().Scroll(1, 1, 4, 1, -2, 0x07);
  EXPECT_TRUE(TextAt(1, 1, " "));
  EXPECT_TRUE(TextAt(3, 1, "2"));
  EXPECT_TRUE(TextAt(4, 1, "3"));
}

TEST_F(ScreenKeyboardTest, TypedTextComesBeforeWaitingKeys) {
  Keys({kEnter});
  TypeText("ab");
  EXPECT_EQ(PeekKey(), 'a');
  EXPECT_EQ(TakeKey(), 'a');
  EXPECT_EQ(TakeKey(), 'b');
  EXPECT_EQ(TakeKey(), kEnter);
  EXPECT_EQ(LastKey(), kEnter);
  EXPECT_EQ(PeekKey(), kNoKey);
}

TEST_F(ScreenKeyboardTest, TakeKeyBringsTheTerminalUpToDate) {
  Keys({'x'});
  int before = term().presents();
  TakeKey();
  EXPECT_GT(term().presents(), before);
}

// During long work the screen changes far more often than it is drawn.
TEST_F(ScreenKeyboardTest, UnforcedFlushesAreRateLimited) {
  int before = term().presents();
  for (int i = 0; i < 1000; ++i) {
    screen().Put(1, 1, std::to_string(i), 0x07);
    Flush();
  }
  // With 33 ms between presents, 100 of them need over three seconds, far longer than this loop
  // should take.
  EXPECT_LT(term().presents() - before, 100);
  before = term().presents();
  Flush(true);
  EXPECT_EQ(term().presents() - before, 1);
}

TEST_F(ScreenKeyboardTest, TypedCp437CharactersArriveAsBytes) {
  Type("£é");
  EXPECT_EQ(TakeKey(), 0x9C);
  EXPECT_EQ(TakeKey(), 0x82);
}

TEST_F(ScreenKeyboardTest, AnEmptyScriptFailsInsteadOfWaiting) {
  bool called = false;
  term().OnExhausted([&] {
    called = true;
    term().Push(kEsc);
  });
  // ReadKey() looks at the queue again after the handler, so the pushed Esc is returned and the
  // abort is not reached.
  EXPECT_EQ(TakeKey(), kEsc);
  EXPECT_TRUE(called);
}

TEST(ScreenDeathTest, AnEmptyScriptAborts) {
  UseHeadless();
  EXPECT_DEATH(TakeKey(), "key script ran out");
}

TEST_F(ScreenKeyboardTest, BellRings) {
  Bell();
  EXPECT_EQ(term().bells(), 1);
}

}  // namespace
}  // namespace hinv::rt
