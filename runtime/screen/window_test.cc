/*
 * Checks where windows land, what they draw and what they leave behind on closing. Most of the
 * checks compare screen cells, in screen coordinates, with what the window-relative calls should
 * have produced. The closing tests first fill the screen with a known pattern, so that a cell not
 * put back shows up as a wrong letter or attribute.
 */
#include "runtime/screen/window.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/base/values.h"
#include "runtime/screen/screen.h"
#include "tests/support/screen_test_util.h"

namespace hinv::rt {
namespace {

using hinv::testing::AttrAt;
using hinv::testing::TextAt;

class WindowTest : public hinv::testing::ScreenTest {
 protected:
  void FillBackground() {
    // With 25 rows each row has a letter of its own, such as h on row 8 and s on row 19, so a cell
    // restored from the wrong row is noticed.
    for (int r = 1; r <= kScreenRows; ++r)
      screen().Put(r, 1, std::string(kScreenCols, 'a' + (r - 1) % 26), 0x02);
  }
};

TEST_F(WindowTest, CentredDoubleFrameWithShadow) {
  FillBackground();
  // Centred, this covers rows 7 to 18 and columns 27 to 53: (25 - 12) / 2 + 1 = 7 and (80 - 27) /
  // 2 + 1 = 27. The shadow is then column 54 and row 19.
  Window w({0, 0, 12, 27, 0x1F, Frame::kDouble, 0x1E, true, "update_r"});
  EXPECT_EQ(w.row(), 7);
  EXPECT_EQ(w.col(), 27);
  EXPECT_TRUE(TextAt(7, 27, "╔═════════════════════════╗"));
  EXPECT_TRUE(TextAt(8, 27, "║                         ║"));
  EXPECT_TRUE(TextAt(18, 27, "╚═════════════════════════╝"));
  EXPECT_TRUE(AttrAt(7, 27, 0x1E, 27));
  EXPECT_TRUE(AttrAt(8, 28, 0x1F, 25));
  // The shadow keeps the characters beneath and darkens them.
  EXPECT_TRUE(TextAt(8, 54, "h"));
  EXPECT_TRUE(AttrAt(8, 54, 0x08));
  EXPECT_TRUE(AttrAt(19, 28, 0x08, 27));
  EXPECT_TRUE(TextAt(19, 28, "s"));
  // Neither the corner cells beside the shadow.
  EXPECT_TRUE(AttrAt(7, 54, 0x02));
  EXPECT_TRUE(AttrAt(19, 27, 0x02));
}

TEST_F(WindowTest, SingleFrameAndTextsCountFromTheCorner) {
  Window w({3, 5, 4, 10, 0x07, Frame::kSingle});
  w.Text(2, 2, "Hello world, cut");
  w.Slot(3, 2, 6, "ab", 0x70);
  EXPECT_TRUE(TextAt(3, 5, "┌────────┐"));
  // Window column 2 leaves nine of ten columns, so the text also replaces the right frame. The
  // last blank expected here is screen column 15, just outside the window.
  EXPECT_TRUE(TextAt(4, 5, "│Hello wor "));  // clipped at the window edge
  EXPECT_TRUE(TextAt(5, 6, "ab    "));
  EXPECT_TRUE(AttrAt(5, 6, 0x70, 6));
  EXPECT_TRUE(TextAt(6, 5, "└────────┘"));
  // Five bytes of UTF-8 but three cells on the screen.
  w.Utf8(2, 2, "£5½");
  EXPECT_TRUE(TextAt(4, 6, "£5½"));
}

TEST_F(WindowTest, ClosingRestoresWhatWasBeneathAndTheCursor) {
  FillBackground();
  screen().ShowCursor(2, 3);
  {
    Window w({5, 5, 5, 20, 0x1F, Frame::kDouble, -1, true});
    w.HideCursor();
    EXPECT_EQ(TopWindow(), &w);
    EXPECT_TRUE(TextAt(6, 6, "   "));
  }
  EXPECT_EQ(TopWindow(), nullptr);
  // The window itself ends at row 9; row 10 held its shadow and must come back too.
  for (int r = 5; r <= 10; ++r) {
    EXPECT_TRUE(TextAt(r, 1, std::string(80, 'a' + (r - 1) % 26)));
    EXPECT_TRUE(AttrAt(r, 1, 0x02, 80));
  }
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_row(), 2);
  EXPECT_EQ(screen().cursor_col(), 3);
}

// Overlapping windows closed in every order leave the screen as it was.
TEST_F(WindowTest, OverlappingWindowsCloseInAnyOrder) {
  // Each entry is an index into w, where 0 is the bottom window. The order 0, 1, 2 closes from the
  // bottom, so saved cells have to pass up through the windows still open.
  const int orders[][3] = {{2, 1, 0}, {0, 1, 2}, {1, 0, 2}, {1, 2, 0}};
  for (const auto& order : orders) {
    FillBackground();
    std::string before[kScreenRows + 1];
    for (int r = 1; r <= kScreenRows; ++r) before[r] = screen().RowBytes(r);
    std::unique_ptr<Window> w[3];
    w[0] = std::make_unique<Window>(WindowDef{2, 2, 10, 30, 0x10});
    w[0]->Text(2, 2, "first");
    w[1] = std::make_unique<Window>(
        WindowDef{6, 10, 10, 30, 0x20, Frame::kSingle, -1, true});
    w[1]->Text(2, 2, "second");
    // All three windows cover rows 8 to 11 at columns 10 to 31, so cells there may be handed on
    // twice before they reach the screen.
    w[2] = std::make_unique<Window>(WindowDef{8, 5, 5, 50, 0x30});
    for (int i : order) {
      w[i].reset();
      // A window still open stays where it was.
      if (w[0] && !w[1] && !w[2]) {
        // Reached when window 0 closes last, in the orders 2, 1, 0 and 1, 2, 0. Its row 2, column
        // 2 is row 3, column 3 of the screen.
        EXPECT_TRUE(TextAt(3, 3, "first"));
      }
    }
    for (int r = 1; r <= kScreenRows; ++r)
      EXPECT_EQ(screen().RowBytes(r), before[r]) << "row " << r;
    // RowBytes() is compared for the characters; attributes are checked on row 9, which all three
    // windows crossed.
    EXPECT_TRUE(AttrAt(9, 1, 0x02, 80));
  }
}

TEST_F(WindowTest, BlankScrollAndBoxInsideTheWindow) {
  // Opened at 1, 1, so window and screen positions are the same numbers below.
  Window w({1, 1, 10, 20, 0x07});
  for (int r = 1; r <= 4; ++r) w.Text(r, 1, std::string(3, '0' + r));
  w.Scroll(1, 1, 4, 3, 1);
  EXPECT_TRUE(TextAt(1, 1, "222"));
  EXPECT_TRUE(TextAt(4, 1, "   "));
  // Two columns are blanked, so the third 2 that the scroll brought to row 1 stays.
  w.Blank(1, 1, 2, 2, 0x70);
  EXPECT_TRUE(TextAt(1, 1, "  2"));
  EXPECT_TRUE(AttrAt(1, 1, 0x70, 2));
  w.Box(6, 1, 3, 4, Frame::kSingle);
  EXPECT_TRUE(TextAt(6, 1, "┌──┐"));
  EXPECT_TRUE(TextAt(7, 1, "│  │"));
  w.SetAttr(7, 1, 1, 4, 0x4E);
  EXPECT_TRUE(AttrAt(7, 1, 0x4E, 4));
  w.ShowCursor(2, 3);
  EXPECT_EQ(screen().cursor_row(), 2);
  EXPECT_EQ(screen().cursor_col(), 3);
}

TEST_F(WindowTest, ShadowAtTheScreenEdgeIsClipped) {
  FillBackground();
  {
    // The window ends exactly at row 25 and column 80, which leaves no cell on the screen for its
    // shadow at row 26 and column 81.
    Window w({20, 70, 6, 11, 0x1F, Frame::kDouble, -1, true});
    EXPECT_TRUE(TextAt(25, 70, "╚═════════╝"));
  }
  EXPECT_TRUE(TextAt(25, 70, "yyyyyyyyyyy"));
}

}  // namespace
}  // namespace hinv::rt
