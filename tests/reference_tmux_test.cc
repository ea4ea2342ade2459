// Runs the real hinv binary in tmux at 80 x 25 in an empty folder and keeps
// the locations from the main menu: the add form opens at once, locations
// are added and listed in name order, a repeated name is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "data/files.h"
#include "runtime/data_file.h"
#include "runtime/values.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class Tmux {
 public:
  explicit Tmux(const std::string& dir)
      : socket_("hinv-ref-" + std::to_string(getpid())), dir_(dir) {
    std::ofstream(dir_ + "/tmux.conf")
        << "set -g status off\nset -g default-size 80x25\n";
  }
  ~Tmux() { Run("kill-server"); }

  int Run(const std::string& args) const {
    return std::system((Command(args) + " >/dev/null 2>&1").c_str());
  }
  bool Start(const std::string& folder, const std::string& binary) const {
    return Run("new-session -d -s ref -x 80 -y 25 -c " + folder +
               " 'env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
               binary + "'") == 0;
  }
  void Keys(const std::string& keys) const { Run("send-keys -t ref " + keys); }
  std::string Capture() const {
    return Output(Command("capture-pane -p -t ref"));
  }
  // Waits until the screen shows what; false after 15 seconds.
  bool WaitFor(const std::string& what, std::string* screen) const {
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(15);
    do {
      *screen = Capture();
      if (screen->find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < give_up);
    return false;
  }

 private:
  std::string Command(const std::string& args) const {
    return "tmux -L " + socket_ + " -f " + dir_ + "/tmux.conf " + args;
  }
  std::string socket_;
  std::string dir_;
};

// The screen lines, to look at one row.
std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = screen.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    lines.push_back(screen.substr(start, nl - start));
  }
  return lines;
}

bool RowHas(const std::string& screen, int row, const std::string& text) {
  const std::vector<std::string> lines = Lines(screen);
  return row >= 1 && row <= static_cast<int>(lines.size()) &&
         lines[row - 1].find(text) != std::string::npos;
}

TEST(ReferenceEndToEnd, AddsAndListsLocations) {
  const char* binary = std::getenv("HINV_BINARY");
  if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "no binary";
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";

  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  Tmux tmux(dir.path());
  ASSERT_TRUE(tmux.Start(data, binary));
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Inventory Category", &screen)) << screen;

  // "Locations" is two items before the last of the menu. An empty file
  // opens the add form at once, with the first identifier.
  tmux.Keys("End Up Up Enter");
  ASSERT_TRUE(tmux.WaitFor("Location update", &screen)) << screen;
  EXPECT_TRUE(RowHas(screen, 12, "Record Will be added")) << screen;
  EXPECT_TRUE(RowHas(screen, 14, "LOCATION ID#:   1")) << screen;

  tmux.Keys("-l Kitchen");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("║Kitchen", &screen)) << screen;
  EXPECT_TRUE(RowHas(screen, 7, "╡Location╞")) << screen;
  EXPECT_TRUE(RowHas(screen, 8, "║INS:add DELete ENT:change║")) << screen;
  EXPECT_TRUE(RowHas(screen, 11, "║Kitchen ")) << screen;
  EXPECT_TRUE(RowHas(screen, 18, "╡ESC Quit╞")) << screen;

  tmux.Keys("IC");
  ASSERT_TRUE(tmux.WaitFor("LOCATION ID#:   2", &screen)) << screen;
  tmux.Keys("-l Attic");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("║Attic", &screen)) << screen;
  EXPECT_TRUE(RowHas(screen, 11, "║Attic ")) << screen;
  EXPECT_TRUE(RowHas(screen, 12, "║Kitchen ")) << screen;

  // The same name in other letters is refused; the reject key leaves.
  tmux.Keys("IC");
  ASSERT_TRUE(tmux.WaitFor("LOCATION ID#:   3", &screen)) << screen;
  tmux.Keys("-l KITCHEN");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Would create duplicate", &screen)) << screen;
  tmux.Keys("C-x");
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("Configuration Control", &screen)) << screen;
  tmux.Keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 100 && tmux.Run("has-session -t ref") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Two locations were written, numbered 1 and 2.
  using hinv::data::LOC;
  using hinv::data::LOCATION;
  hinv::rt::DataFile::SetDirectory(data);
  ASSERT_EQ(LOCATION.Open().code(), 0);
  std::vector<std::string> rooms;
  LOCATION.SetStart(LOC.ROOM_KEY);
  while (LOCATION.Next().ok()) {
    rooms.push_back(hinv::rt::TrimRight(LOC.ROOM.get()) + "=" +
                    std::to_string(LOC.ROOM_NO.get()));
  }
  EXPECT_EQ(rooms, (std::vector<std::string>{"Attic=2", "Kitchen=1"}));
  hinv::rt::CloseAllFiles();
  hinv::rt::DataFile::SetDirectory(".");
}

}  // namespace
