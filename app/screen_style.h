// The colours of the start-up, main menu and statistics windows, and the
// texts they set into a window's top border.
#ifndef HINV_APP_SCREEN_STYLE_H_
#define HINV_APP_SCREEN_STYLE_H_

#include <cstdint>
#include <string_view>

#include "runtime/screen/window.h"

namespace hinv::app {

// Text attributes: foreground in the low nibble, background in the high.
inline constexpr uint8_t kGreen = 0x02;
inline constexpr uint8_t kLightGreen = 0x0A;
inline constexpr uint8_t kLightRed = 0x0C;
inline constexpr uint8_t kYellow = 0x0E;
inline constexpr uint8_t kWhite = 0x0F;
inline constexpr uint8_t kHighlight = 0x30;  // the menu bar: black on cyan

// A text in a slot of the top border (or of the border on another row),
// between the half-junctions "╡" and "╞" just outside it. An attribute of
// -1 is the window's own.
void SetIntoBorder(rt::Window& w, int col, int width, std::string_view text,
                   int text_attr = -1, int junction_attr = -1, int row = 1);

}  // namespace hinv::app

#endif  // HINV_APP_SCREEN_STYLE_H_
