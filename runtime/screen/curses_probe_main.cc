// curses_probe: a small program on the ncurses back end for its own test.
// It draws a framed window and writes the code of every key it reads to the
// file named by its argument, one a line; "q" ends it, "b" keeps it busy for
// a moment without reading keys.
#include <chrono>
#include <cstdio>
#include <memory>

#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/stop.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/window.h"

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
  std::fprintf(log, "ready\n");
  std::fflush(log);
  for (;;) {
    Flush(true);
    int k = terminal().ReadKey(true);
    if (k == 'q') break;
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
    std::fprintf(log, "%d\n", k);
    std::fflush(log);
  }
  std::fprintf(log, "end\n");
  std::fclose(log);
  EndProgram(0);
}
