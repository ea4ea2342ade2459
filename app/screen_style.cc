/*
 * Overwrites part of a window row with a text slot and its end pieces.
 */
#include "app/screen_style.h"

namespace hinv::app {

void SetIntoBorder(rt::Window& w, int col, int width, std::string_view text,
                   int text_attr, int junction_attr, int row) {
  // With col 3 and width 8, the junctions take columns 2 and 11.
  w.Utf8(row, col - 1, "╡", junction_attr);
  w.Slot(row, col, width, text, text_attr);
  w.Utf8(row, col + width, "╞", junction_attr);
}

}  // namespace hinv::app
