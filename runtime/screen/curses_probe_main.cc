// curses_probe: a small program on the ncurses back end for its own test.
// It draws a framed window and writes the code of every key it reads to the
// file named by its argument, one a line; "q" ends it, "b" keeps it busy for
// a moment without reading keys.
//
// "u" draws a new pattern over the whole screen and logs "writes N": the
// number of write() calls that reached the terminal for that update. After
// every key the screen the program means to show (text, then attributes in
// hex) is in the file of the argument's name with ".screen" added, for the
// test to compare with what the terminal shows.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/stop.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/window.h"

namespace {

// Writes to the terminal (a character device) through standard output.
int terminal_writes = 0;

// Every screen cell changed: letters and frame pieces in all 256 attributes,
// shifted by n so that each pattern differs from the one before everywhere.
void DrawPattern(int n) {
  static const uint8_t kGlyphs[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xB3, 0xC4,
                                    0x9C, 0x18, 0xDB, 0xB0, 0x82, '#'};
  hinv::rt::Screen& s = hinv::rt::screen();
  for (int r = 1; r <= hinv::rt::kScreenRows; ++r)
    for (int c = 1; c <= hinv::rt::kScreenCols; ++c) {
      const int k = r * hinv::rt::kScreenCols + c + n;
      hinv::rt::Cell& cell = s.at(r, c);
      cell.ch = k % 3 == 0 ? kGlyphs[k % sizeof kGlyphs] : 'A' + k % 26;
      cell.attr = static_cast<uint8_t>((k * 7 + n) % 256);
      // Foreground and background alike show a blank: keep them apart.
      if ((cell.attr & 0x0F) == ((cell.attr >> 4) & 0x07)) cell.attr ^= 0x01;
    }
  s.ShowCursor(1 + n % hinv::rt::kScreenRows, 1 + (n * 7) % 80);
  s.Touch();
}

void DumpScreen(const std::string& path) {
  const hinv::rt::Screen& s = hinv::rt::screen();
  std::string text;
  for (int r = 1; r <= hinv::rt::kScreenRows; ++r) text += s.RowText(r) + "\n";
  for (int r = 1; r <= hinv::rt::kScreenRows; ++r) {
    for (int c = 1; c <= hinv::rt::kScreenCols; ++c) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", s.Attr(r, c));
      text += hex;
    }
    text += "\n";
  }
  const std::string part = path + ".part";
  FILE* f = std::fopen(part.c_str(), "w");
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  std::rename(part.c_str(), path.c_str());
}

}  // namespace

// Counts the writes that reach the terminal, curses' own included: this
// definition stands in for the C library's in the whole program.
extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  struct stat st;
  if (fd == STDOUT_FILENO && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode))
    ++terminal_writes;
  return syscall(SYS_write, fd, buf, count);
}

int main(int argc, char** argv) {
  using namespace hinv::rt;
  if (argc < 2) return 2;
  FILE* log = std::fopen(argv[1], "w");
  if (log == nullptr) return 2;
  std::unique_ptr<Terminal> t = MakeCursesTerminal();
  if (t == nullptr) return 2;
  SetTerminal(std::move(t));
  Window w({3, 5, 6, 30, 0x1E, Frame::kDouble, 0x1F, true});
  w.Utf8(2, 3, "Value £150.00");
  w.Text(3, 3, "bright", 0x0F);
  w.Text(4, 3, "blink", 0x8C);
  w.Text(5, 3, "arrows \x18\x19");
  Flush(true);
  const std::string screen_file = std::string(argv[1]) + ".screen";
  DumpScreen(screen_file);
  std::fprintf(log, "ready\n");
  std::fflush(log);
  for (;;) {
    Flush(true);
    int k = terminal().ReadKey(true);
    if (k == 'q') break;
    if (k == 'u') {
      static int pattern = 0;
      DrawPattern(++pattern);
      terminal_writes = 0;
      Flush(true);
      DumpScreen(screen_file);
      std::fprintf(log, "writes %d\n", terminal_writes);
      std::fflush(log);
      continue;
    }
    if (k == 's') {
      // Work that never ends and never looks at the keyboard.
      std::fprintf(log, "stuck\n");
      std::fflush(log);
      for (volatile int spin = 0;; spin = spin + 1) {
      }
    }
    if (k == 'b') {
      // Work that reads no keys for a while, shorter than the second a
      // termination request waits for it.
      std::fprintf(log, "busy\n");
      std::fflush(log);
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (std::chrono::steady_clock::now() < until) {
      }
      std::fprintf(log, "done\n");
      std::fflush(log);
      continue;
    }
    Flush(true);
    DumpScreen(screen_file);
    std::fprintf(log, "%d\n", k);
    std::fflush(log);
  }
  std::fprintf(log, "end\n");
  std::fclose(log);
  EndProgram(0);
}
