// The ncurses back end: draws the 80 x 25 screen at the terminal's top-left
// and turns the terminal's keys into the runtime's key codes.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/shutdown.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/output_gather.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/terminal.h"

// Last: curses defines macros (OK, ERR) that would clash with our headers.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>

namespace hinv::rt {
namespace {

// Our own codes for the Ctrl chords that terminfo often lacks.
constexpr int kCodeCtrlHome = KEY_MAX + 1;
constexpr int kCodeCtrlPgUp = KEY_MAX + 2;
constexpr int kCodeCtrlPgDn = KEY_MAX + 3;

// How one code page 437 byte is drawn.
struct Glyph {
  bool acs = false;
  chtype acs_char = 0;  // line drawing of a terminal without UTF-8
  wchar_t wide = L' ';
};

// DOS colour numbers to curses colours (DOS: blue 1, red 4; curses the
// other way round).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,
                                    COLOR_CYAN,  COLOR_RED,     COLOR_MAGENTA,
                                    COLOR_YELLOW, COLOR_WHITE};

char32_t DecodeOne(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  if (p[0] < 0x80) return p[0];
  int len = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
  char32_t c = p[0] & (0x3F >> (len - 1));
  for (int i = 1; i < len && p[i]; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The line-drawing character of the terminal for a box byte, or 0.
chtype AcsOf(uint8_t b) {
  switch (b) {
    case 0xB3: case 0xBA:
      return ACS_VLINE;
    case 0xC4: case 0xCD:
      return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6:
      return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB8: case 0xB7:
      return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD4: case 0xD3:
      return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBE: case 0xBD:
      return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7:
      return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6:
      return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2:
      return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0:
      return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD8: case 0xD7:
      return ACS_PLUS;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
      return ACS_BLOCK;
    case 0xB0:
      return ACS_BOARD;
    case 0xB1: case 0xB2:
      return ACS_CKBOARD;
    case 0xF8:
      return ACS_DEGREE;
    case 0xF1:
      return ACS_PLMINUS;
    case 0xF3:
      return ACS_LEQUAL;
    case 0xF2:
      return ACS_GEQUAL;
    case 0xE3:
      return ACS_PI;
    case 0xF9: case 0xFA: case 0xFE:
      return ACS_BULLET;
    case 0x9C:
      return ACS_STERLING;
    case 0x18: case 0x1E:
      return ACS_UARROW;
    case 0x19: case 0x1F:
      return ACS_DARROW;
    case 0x1A: case 0x10:
      return ACS_RARROW;
    case 0x1B: case 0x11:
      return ACS_LARROW;
    default:
      return 0;
  }
}

class CursesTerminal;
CursesTerminal* active = nullptr;
// The gathering of the terminal's output, put back before a signal handler
// restores the terminal.
OutputGather* active_gather = nullptr;

void PutBackOutput() {
  if (active_gather != nullptr) active_gather->PutBackFromSignal();
}

// One screen update: what curses and stdio write to the terminal meanwhile
// reaches it as one write() at the end.
class GatheredUpdate {
 public:
  explicit GatheredUpdate(OutputGather* gather) : gather_(gather) {
    if (gather_ == nullptr) return;
    std::fflush(stdout);
    gather_->Begin();
  }
  ~GatheredUpdate() {
    if (gather_ == nullptr) return;
    std::fflush(stdout);
    gather_->End();
  }
  GatheredUpdate(const GatheredUpdate&) = delete;
  GatheredUpdate& operator=(const GatheredUpdate&) = delete;

 private:
  OutputGather* gather_;
};
volatile std::sig_atomic_t in_signal = 0;
// Set while the program only waits on the terminal, never inside a file
// operation: a termination request can close the files at once.
volatile std::sig_atomic_t reading_keys = 0;
// A termination request that came during other work, taken up at the next
// key read.
volatile std::sig_atomic_t pending_signal = 0;

// The terminal's cursor style capability (DECSCUSR: 0 the user's own
// style, 2 a steady block, 6 a steady bar), or nullptr where it has none.
const char* CursorStyleCap() {
  static const char* cap = [] {
    const char* ss = tigetstr("Ss");
    return ss == nullptr || ss == reinterpret_cast<char*>(-1) ? nullptr : ss;
  }();
  return cap;
}
constexpr int kUsersCursor = 0;
constexpr int kBlockCursor = 2;
constexpr int kBarCursor = 6;
// Whether a cursor style was set, so the user's own comes back at the end.
bool cursor_style_set = false;

void RestoreCursorStyle() {
  if (!cursor_style_set) return;
  if (const char* ss = CursorStyleCap()) {
    putp(tiparm(ss, kUsersCursor));
    std::fflush(stdout);
  }
  cursor_style_set = false;
}

// Words wrapped to lines of at most width characters (a longer word is
// broken).
std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() <= size_t(width)) {
      line += " " + word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    while (word.size() > size_t(width)) {
      lines.push_back(word.substr(0, width));
      word = word.substr(width);
    }
    line = word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// What a terminal of cols x rows shows instead of the screen: the whole
// message wrapped, or a shorter one where that does not fit.
std::vector<std::string> TooSmallMessage(int cols, int rows) {
  if (cols < 1 || rows < 1) return {};
  char text[160];
  std::snprintf(text, sizeof text,
                "HINV needs a terminal of at least %d x %d. This one is %d x "
                "%d: please enlarge it.",
                kScreenCols, kScreenRows, cols, rows);
  std::vector<std::string> lines = WrapWords(text, cols);
  if (static_cast<int>(lines.size()) <= rows) return lines;
  std::snprintf(text, sizeof text, "HINV needs %d x %d; this is %d x %d.",
                kScreenCols, kScreenRows, cols, rows);
  lines = WrapWords(text, cols);
  if (static_cast<int>(lines.size()) > rows) lines.resize(rows);
  return lines;
}

void RestoreAtExit() {
  if (active != nullptr && !isendwin()) {
    RestoreCursorStyle();
    endwin();
  }
}

bool IsTermination(int sig) {
  return sig == SIGTERM || sig == SIGINT || sig == SIGHUP || sig == SIGQUIT;
}

// Puts the terminal right, closes the files cleanly and ends as the signal
// would have.
[[noreturn]] void EndOnSignal(int sig) {
  in_signal = 1;
  PutBackOutput();
  if (active != nullptr) endwin();
  RunShutdownHooks();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);
}

// A termination request that the work has not taken up within a second (a
// walk that does not end, a write that blocks) ends the program where it
// stands: the files are left to the engine's recovery at the next start,
// and their locks go with the process.
void OnOverdue(int) {
  int sig = pending_signal;
  if (sig == 0 || in_signal) return;
  in_signal = 1;
  PutBackOutput();
  if (active != nullptr) endwin();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);
}

// Termination requests close the files cleanly, but never in the middle of
// a file operation (a half-done write closed as clean would hide it from the
// engine's recovery): during work they wait for the next key read, for at
// most a second. After a crash the files are left to their own recovery,
// and only the terminal is put right.
void OnSignal(int sig) {
  // A second request while the first waits ends at once, leaving the files
  // to the engine's recovery.
  if (IsTermination(sig) && !in_signal && pending_signal == 0) {
    if (reading_keys) EndOnSignal(sig);
    pending_signal = sig;
    std::signal(SIGALRM, OnOverdue);
    alarm(1);
    return;
  }
  if (!in_signal) {
    in_signal = 1;
    PutBackOutput();
    if (active != nullptr) endwin();
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Marks a key read: a termination request pending from the work before is
// carried out now, and one arriving during the read is carried out at once.
class KeyRead {
 public:
  KeyRead() {
    reading_keys = 1;
    if (pending_signal != 0) EndOnSignal(pending_signal);
  }
  ~KeyRead() { reading_keys = 0; }
};

class CursesTerminal : public Terminal {
 public:
  CursesTerminal() {
    // Only the character type: numbers keep the "C" locale's layout.
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    set_escdelay(25);
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) return;  // no usable terminal
    set_term(screen_);
    if (!CanAddressCursor()) {
      // A terminal that cannot place the cursor (TERM=dumb) would show
      // nothing at all.
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
      return;
    }
    raw();
    noecho();
    nonl();
    // No look at the keyboard between the lines of an update.
    typeahead(-1);
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    InitColours();
    InitGlyphs();
    gather_ = std::make_unique<OutputGather>(fileno(stdout));
    if (!gather_->ok()) gather_.reset();  // updates go out as curses writes
    active_gather = gather_.get();
    // Blink where the terminal can, else bold.
    char* blink = tigetstr("blink");
    blink_ = blink != nullptr && blink != reinterpret_cast<char*>(-1)
                 ? A_BLINK
                 : A_BOLD;
    DefineKeys();
    active = this;
    std::atexit(RestoreAtExit);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT,
                    SIGBUS, SIGFPE})
      std::signal(sig, OnSignal);
    Invalidate();
  }

  ~CursesTerminal() override {
    if (screen_ == nullptr) return;
    if (!isendwin()) {
      RestoreCursorStyle();
      curs_set(1);
      endwin();
    }
    delscreen(screen_);
    active = nullptr;
    active_gather = nullptr;
  }

  bool ok() const { return screen_ != nullptr; }

  void Present(const Screen& s) override {
    GatheredUpdate update(gather_.get());
    if (TooSmall()) {
      ShowTooSmall();
      return;
    }
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenCols; ++c) {
        const Cell& cell = s.at(r, c);
        if (valid_ && shown_[r - 1][c - 1] == cell) continue;
        Draw(r, c, cell);
        shown_[r - 1][c - 1] = cell;
      }
    }
    valid_ = true;
    if (s.cursor_visible()) {
      ShowCursorShape(s.cursor_shape());
      move(s.cursor_row() - 1, s.cursor_col() - 1);
    } else {
      curs_set(0);
      move(kScreenRows - 1, kScreenCols - 1);
    }
    refresh();
  }

  int ReadKey(bool wait) override {
    KeyRead reading;
    for (;;) {
      timeout(wait ? -1 : 0);
      wint_t ch = 0;
      int r = get_wch(&ch);
      if (r == ERR) {
        if (!wait) return kNoKey;
        // A blocking read that keeps failing has lost its terminal.
        if (++failed_reads_ > 1000) InputGone();
        continue;
      }
      failed_reads_ = 0;
      int key = r == KEY_CODE_YES ? FunctionKey(ch) : CharacterKey(ch);
      if (TooSmall()) {
        if (!wait) return kNoKey;
        continue;  // keys mean nothing until the screen fits
      }
      if (key != kNoKey) return key;
      if (!wait) return kNoKey;
    }
  }

  void Bell() override { beep(); }

 private:
  [[noreturn]] void InputGone() {
    endwin();
    RunShutdownHooks();
    std::_Exit(1);
  }

  static bool CanAddressCursor() {
    const char* cup = tigetstr("cup");
    return cup != nullptr && cup != reinterpret_cast<char*>(-1);
  }

  // A block for overwrite, a line for insert: through the cursor style
  // where the terminal has one, else as a very visible against a normal
  // cursor.
  void ShowCursorShape(Screen::CursorShape shape) {
    const bool block = shape == Screen::CursorShape::kBlock;
    if (const char* ss = CursorStyleCap()) {
      curs_set(1);
      if (!cursor_style_set || block != block_shown_) {
        // putp writes through stdio, beside curses' own output.
        putp(tiparm(ss, block ? kBlockCursor : kBarCursor));
        std::fflush(stdout);
        cursor_style_set = true;
        block_shown_ = block;
      }
      return;
    }
    curs_set(block ? 2 : 1);
  }

  bool TooSmall() const { return LINES < kScreenRows || COLS < kScreenCols; }

  void Invalidate() { valid_ = false; }

  void ShowTooSmall() {
    erase();
    const std::vector<std::string> lines = TooSmallMessage(COLS, LINES);
    for (size_t i = 0; i < lines.size(); ++i)
      mvaddnstr(static_cast<int>(i), 0, lines[i].c_str(), COLS);
    curs_set(0);
    refresh();
    Invalidate();
  }

  void InitColours() {
    if (!has_colors()) return;
    start_color();
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
      pair_mode_ = 16;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(1 + bg * 16 + fg,
                    kCursesColour[fg & 7] + (fg & 8 ? 8 : 0),
                    kCursesColour[bg]);
    } else if (COLOR_PAIRS >= 64) {
      // Eight colours and 64 pairs (xterm, linux, screen): pair 0 is made
      // white on black, so the 63 numbered pairs hold the other combinations.
      pair_mode_ = 8;
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg) {
          const short pair = Pair8(fg, bg);
          if (pair != 0)
            init_pair(pair, kCursesColour[fg], kCursesColour[bg]);
        }
    }
  }

  // The colour pair of an eight-colour combination; white on black is 0.
  static short Pair8(int fg, int bg) {
    const int n = bg * 8 + fg;
    constexpr int kWhiteOnBlack = 7;
    if (n == kWhiteOnBlack) return 0;
    return static_cast<short>(n < kWhiteOnBlack ? n + 1 : n);
  }

  // Curses attributes and colour pair of a DOS attribute.
  void AttrOf(uint8_t a, attr_t* attrs, short* pair) const {
    int fg = a & 0x0F;
    int bg = (a >> 4) & 0x07;
    *attrs = (a & 0x80) ? blink_ : A_NORMAL;
    *pair = 0;
    if (pair_mode_ == 16) {
      *pair = static_cast<short>(1 + bg * 16 + fg);
    } else if (pair_mode_ == 8) {
      *pair = Pair8(fg & 7, bg);
      if (fg & 8) *attrs |= A_BOLD;
    } else {
      if (bg != 0) *attrs |= A_REVERSE;
      if (fg & 8) *attrs |= A_BOLD;
    }
  }

  void InitGlyphs() {
    for (int b = 0; b < 256; ++b) {
      Glyph& g = glyphs_[b];
      char32_t cp = DecodeOne(GlyphOf(static_cast<uint8_t>(b)));
      if (cp < 0x20 || cp == 0x7F) cp = ' ';
      g.wide = static_cast<wchar_t>(cp);
      if (utf8_) continue;
      chtype acs = AcsOf(static_cast<uint8_t>(b));
      char buf[MB_LEN_MAX];
      std::mbstate_t st{};
      if (acs != 0) {
        g.acs = true;
        g.acs_char = acs;
      } else if (cp >= 0x80 && std::wcrtomb(buf, g.wide, &st) == size_t(-1)) {
        g.wide = L'?';  // the terminal's character set lacks it
      }
    }
  }

  void Draw(int row, int col, const Cell& cell) {
    attr_t attrs;
    short pair;
    AttrOf(cell.attr, &attrs, &pair);
    const Glyph& g = glyphs_[cell.ch];
    if (g.acs) {
      mvaddch(row - 1, col - 1, g.acs_char | attrs | COLOR_PAIR(pair));
      return;
    }
    wchar_t text[2] = {g.wide, L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row - 1, col - 1, &cc);
  }

  void DefineKeys() {
    static const struct {
      const char* seq;
      int code;
    } kSequences[] = {
        {"\x1b[1;5H", kCodeCtrlHome}, {"\x1b[1;5~", kCodeCtrlHome},
        {"\x1b[7^", kCodeCtrlHome},   {"\x1bO5H", kCodeCtrlHome},
        {"\x1b[5;5~", kCodeCtrlPgUp}, {"\x1b[5^", kCodeCtrlPgUp},
        {"\x1b[6;5~", kCodeCtrlPgDn}, {"\x1b[6^", kCodeCtrlPgDn},
        {"\x1bOM", KEY_ENTER},  // keypad Enter in application mode
        // Home and End as xterm, rxvt, the Linux console and tmux send them,
        // whatever TERM claims.
        {"\x1b[H", KEY_HOME}, {"\x1bOH", KEY_HOME}, {"\x1b[1~", KEY_HOME},
        {"\x1b[7~", KEY_HOME}, {"\x1b[F", KEY_END}, {"\x1bOF", KEY_END},
        {"\x1b[4~", KEY_END}, {"\x1b[8~", KEY_END},
        // F1-F4 in both their VT100 and vt220 forms.
        {"\x1bOP", KEY_F(1)}, {"\x1b[11~", KEY_F(1)}, {"\x1bOQ", KEY_F(2)},
        {"\x1b[12~", KEY_F(2)}, {"\x1bOR", KEY_F(3)}, {"\x1b[13~", KEY_F(3)},
        {"\x1bOS", KEY_F(4)}, {"\x1b[14~", KEY_F(4)},
    };
    for (const auto& s : kSequences) define_key(s.seq, s.code);
    static const struct {
      const char* cap;
      int code;
    } kCaps[] = {{"kHOM5", kCodeCtrlHome},
                 {"kPRV5", kCodeCtrlPgUp},
                 {"kNXT5", kCodeCtrlPgDn}};
    for (const auto& c : kCaps) {
      char* s = tigetstr(c.cap);
      if (s != nullptr && s != reinterpret_cast<char*>(-1))
        define_key(s, c.code);
    }
  }

  int FunctionKey(wint_t k) {
    switch (k) {
      case KEY_RESIZE:
        clearok(curscr, TRUE);
        Invalidate();
        Present(screen());
        return kNoKey;
      case KEY_F(1): return kF1;
      case KEY_F(2): return kCalendarKey;
      case KEY_F(3): return kDateKey;
      case KEY_F(4): return kTimeKey;
      case KEY_F(5): return kDateTimeKey;
      case KEY_F(8): return kBackupKey;
      case KEY_F(7): return kEvidenceKey;
      case KEY_F(6): return kClaimKey;
      case KEY_F(9): return kStatisticsKey;
      case KEY_F(10): return kAcceptKey;
      case KEY_F(12): return kRejectKey;
      case KEY_ENTER: return kEnter;
      case KEY_BACKSPACE: return kBackspace;
      case KEY_HOME: case KEY_A1: return kHome;
      case KEY_END: case KEY_C1: return kEnd;
      case KEY_UP: return kUp;
      case KEY_DOWN: return kDown;
      case KEY_LEFT: return kLeft;
      case KEY_RIGHT: return kRight;
      case KEY_PPAGE: case KEY_A3: return kPgUp;
      case KEY_NPAGE: case KEY_C3: return kPgDn;
      case KEY_IC: return kIns;
      case KEY_DC: return kDel;
      case kCodeCtrlHome: return kCtrlHome;
      case kCodeCtrlPgUp: return kCtrlPgUp;
      case kCodeCtrlPgDn: return kCtrlPgDn;
      default: return kNoKey;
    }
  }

  // An Alt chord arrives as Esc followed at once by the letter.
  int AltKey(wint_t c) {
    switch (c) {
      case 'h': case 'H': return kF1;
      case 'd': case 'D': return kDateKey;
      case 't': case 'T': return kTimeKey;
      case 'n': case 'N': return kDateTimeKey;
      case 's': case 'S': return kStatisticsKey;
      case 'b': case 'B': return kBackupKey;
      case 'l': case 'L': return kClaimKey;
      case 'c': case 'C': return kCalendarKey;
      case 'e': case 'E': return kEvidenceKey;
      default: return kNoKey;
    }
  }

  // Reads the rest of an escape sequence up to its final character.
  void SkipSequence() {
    timeout(0);
    for (int i = 0; i < 16; ++i) {
      wint_t c = 0;
      if (get_wch(&c) != OK) return;
      if (c >= 0x40 && c <= 0x7E) return;
    }
  }

  int CharacterKey(wint_t c) {
    switch (c) {
      case 27: {
        timeout(0);
        wint_t next = 0;
        int r = get_wch(&next);
        if (r == ERR) return kEsc;
        if (r == KEY_CODE_YES) return FunctionKey(next);
        if (next == 27) {
          // Esc pressed twice in quick succession: two Esc keys.
          unget_wch(next);
          return kEsc;
        }
        if (next == '[' || next == 'O') {
          SkipSequence();  // a key the terminal description does not know
          return kNoKey;
        }
        return AltKey(next);
      }
      case '\r': case '\n': return kEnter;
      case 8: case 127: return kBackspace;
      case '\t': return kTab;
      case 23: return kAcceptKey;  // Ctrl-W
      case 24: return kRejectKey;  // Ctrl-X
      default: break;
    }
    if (c < 32) return kNoKey;
    std::string utf8, cp437;
    AppendUtf8(static_cast<char32_t>(c), &utf8);
    if (!Utf8ToCp437(utf8, &cp437) || cp437.size() != 1 ||
        !IsPrintable(static_cast<uint8_t>(cp437[0]))) {
      beep();  // code page 437 cannot hold it
      return kNoKey;
    }
    return static_cast<uint8_t>(cp437[0]);
  }

  SCREEN* screen_ = nullptr;
  std::unique_ptr<OutputGather> gather_;
  int failed_reads_ = 0;
  attr_t blink_ = A_BLINK;
  bool utf8_ = true;
  int pair_mode_ = 0;  // 16, 8 or 0 (no colours)
  Glyph glyphs_[256];
  Cell shown_[kScreenRows][kScreenCols];
  bool valid_ = false;
  bool block_shown_ = false;  // the cursor style last set was a block
};

}  // namespace

// nullptr when there is no terminal to run on (not a terminal, unknown TERM).
std::unique_ptr<Terminal> MakeCursesTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  auto t = std::make_unique<CursesTerminal>();
  if (!t->ok()) return nullptr;
  return t;
}

}  // namespace hinv::rt
