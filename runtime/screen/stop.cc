/*
 * Asks the user whether to go on after an error, and ends the program in a fixed order. Stop()
 * keeps a window open and reads keys until it gets an answer; a yes goes to EndProgram(), which
 * runs the shutdown hooks, then an installed exit handler, then drops the terminal and exits.
 */
#include "runtime/screen/stop.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/base/shutdown.h"
#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/window.h"

namespace hinv::rt {
namespace {

std::function<void(int)>& exit_handler() {
  static auto* h = new std::function<void(int)>;
  return *h;
}

constexpr uint8_t kStopAttr = 0x4F;   // white on red
constexpr uint8_t kStopFrame = 0x4E;  // yellow on red

}  // namespace

void Stop(const std::string& message) {
  static const std::string kQuestion = "End the program (Y/N)?";
  std::string text = FitMessage(message, 74);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Four extra columns leave a frame and a blank on either side: the 22-character question alone
  // gives width 26, with the question at column 3 and the cursor at 25.
  int width = std::max<int>(text.size(), kQuestion.size()) + 4;
  Window w(
      {0, 0, 6, width, kStopAttr, Frame::kDouble, kStopFrame, true, "stop"});
  w.Text(2, (width - static_cast<int>(text.size())) / 2 + 1, text);
  w.Text(4, (width - static_cast<int>(kQuestion.size())) / 2 + 1, kQuestion);
  w.ShowCursor(4, (width - static_cast<int>(kQuestion.size())) / 2 + 1 +
                      static_cast<int>(kQuestion.size()));
  for (;;) {
    int k = TakeKey();
    // The program ends on an error: its exit status says so.
    if (k == 'Y' || k == 'y') EndProgram(kStoppedExitCode);
    if (k == 'N' || k == 'n' || k == kEsc) return;
    Bell();
  }
}

void EndProgram(int code) {
  RunShutdownHooks();
  // A handler that throws leaves here with the terminal still installed. Otherwise the terminal
  // must be dropped by hand, as its holder is never deleted and std::exit() would not destroy it.
  if (auto& h = exit_handler()) h(code);
  // Restores the terminal (the back end's destructor does so).
  SetTerminal(nullptr);
  std::exit(code);
}

void SetExitHandler(std::function<void(int)> handler) {
  exit_handler() = std::move(handler);
}

}  // namespace hinv::rt
