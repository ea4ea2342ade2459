// VtScreen: a small terminal emulator for the output of ncurses with
// TERM=xterm, enough to read back what an 80 x 25 program shows: cursor
// movement, erasing, insert and delete, repeat, scrolling, UTF-8 text.
// Colours and modes are ignored.
#ifndef HINV_TESTS_SUPPORT_VT_SCREEN_H_
#define HINV_TESTS_SUPPORT_VT_SCREEN_H_

#include <string>
#include <vector>

namespace hinv::testing {

class VtScreen {
 public:
  VtScreen(int rows = 25, int cols = 80);

  // Feeds output bytes; after every complete cursor addressing sequence
  // (a point where ncurses has finished one piece of its update) calls
  // on_move, if set, so that callers can look at the screen.
  void Feed(const std::string& bytes);
  void set_on_move(void (*fn)(void*), void* ctx) {
    on_move_ = fn;
    ctx_ = ctx;
  }

  // Text of row r (1-based), columns c .. c+n-1 (1-based), UTF-8.
  std::string Text(int r, int c, int n) const;
  bool Contains(const std::string& text) const;

 private:
  void Put(const std::string& glyph);
  void Csi(char final, const std::string& params);
  void LineFeed();
  void ScrollUp(int top, int bottom, int n);
  void ScrollDown(int top, int bottom, int n);
  void Clamp();

  int rows_, cols_;
  std::vector<std::vector<std::string>> cells_;
  int r_ = 0, c_ = 0;  // 0-based cursor
  int saved_r_ = 0, saved_c_ = 0;
  int top_ = 0, bottom_;
  bool wrap_pending_ = false;
  std::string last_glyph_ = " ";
  // Parser state.
  enum class State { kText, kEsc, kCsi, kEscSkip, kOsc } state_ = State::kText;
  std::string params_;
  std::string utf8_;
  int utf8_left_ = 0;
  void (*on_move_)(void*) = nullptr;
  void* ctx_ = nullptr;
};

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_VT_SCREEN_H_
