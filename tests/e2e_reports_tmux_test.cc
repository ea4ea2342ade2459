// Runs the real hinv binary in tmux at 80 x 25 on a demo household of 20
// items: "4. Full Inventory" from the menu writes virtual/print in the data
// folder, byte for byte as laid out; then "Report Device" set to CON shows
// the next run on the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using hinv::testing::HaveTmux;
using hinv::testing::ReadFile;
using hinv::testing::TmuxSession;

// The text of the menu's highlight (black on cyan) in a capture with
// escape sequences, blanks trimmed.
std::string Highlighted(const std::string& capture) {
  std::string text;
  int fg = 39, bg = 49;
  for (size_t i = 0; i < capture.size(); ++i) {
    if (capture[i] == '\x1b' && i + 1 < capture.size() &&
        capture[i + 1] == '[') {
      size_t end = capture.find('m', i);
      if (end == std::string::npos) break;
      std::stringstream codes(capture.substr(i + 2, end - i - 2));
      std::string code;
      while (std::getline(codes, code, ';')) {
        int c = code.empty() ? 0 : std::atoi(code.c_str());
        if (c == 0) {
          fg = 39;
          bg = 49;
        } else if ((c >= 30 && c <= 39) || (c >= 90 && c <= 97)) {
          fg = c;
        } else if ((c >= 40 && c <= 49) || (c >= 100 && c <= 107)) {
          bg = c;
        }
      }
      i = end;
    } else if (fg == 30 && bg == 46 && capture[i] != '\n') {
      text += capture[i];
    }
  }
  size_t a = text.find_first_not_of(' ');
  size_t b = text.find_last_not_of(' ');
  return a == std::string::npos ? "" : text.substr(a, b - a + 1);
}

// Moves the menu's highlight down to the item of that text.
bool Choose(const TmuxSession& tmux, const std::string& item) {
  for (int i = 0; i < 40; ++i) {
    if (Highlighted(tmux.CaptureColours()) == item) return true;
    const std::string before = tmux.CaptureColours();
    tmux.Keys("Down");
    tmux.WaitUntil([&] { return tmux.CaptureColours() != before; });
  }
  return false;
}

constexpr char kShell[] =
    "env PS1=rep$\\  TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh";

// "£1,234.56" in code page 437 for whole pence.
std::string Pounds(int64_t pence) {
  std::string digits = std::to_string(pence / 100);
  std::string out = "\x9C";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  char dec[8];
  snprintf(dec, sizeof dec, ".%02d", static_cast<int>(pence % 100));
  return out + dec;
}

TEST(EndToEndReports, FullInventoryToVirtualPrintAndToTheScreen) {
  const char* binary = std::getenv("HINV_BINARY");
  if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";

  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  ASSERT_EQ(std::system(
                (std::string(binary) + " demo 20 " + data + " >/dev/null 2>&1")
                    .c_str()),
            0);
  TmuxSession tmux;
  ASSERT_TRUE(tmux.NewWindow("rep", kShell, dir.path()));
  std::string screen;
  ASSERT_TRUE(tmux.WaitForText("rep$", &screen)) << screen;
  tmux.Type("cd " + data + " && " + std::string(binary));
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Inventory Category", &screen)) << screen;

  ASSERT_TRUE(Choose(tmux, "4. Full Inventory")) << tmux.Capture();
  tmux.Keys("Enter");
  // 20 items: 14 on page 1, 6 and the total block on page 2.
  const size_t kSize = 1 + 2 * 413 + 20 * 247 + 247 + 2 * 5;
  const std::string print = data + "/virtual/print";
  ASSERT_TRUE(tmux.WaitUntil([&] {
    std::error_code ec;
    return fs::file_size(print, ec) >= kSize && !ec &&
           tmux.Capture().find("Report in Progress") == std::string::npos;
  })) << tmux.Capture();
  const std::string out = ReadFile(print);
  ASSERT_EQ(out.size(), kSize);

  // The device check's CR, then the page header's first line.
  EXPECT_EQ(out[0], '\r');
  const std::string title = out.substr(1, 80);
  EXPECT_TRUE(std::regex_match(
      title, std::regex("\\d\\d/\\d\\d/\\d\\d {28}Full Inventory {22}"
                        "\\d\\d:\\d\\d:\\d\\d")))
      << title;
  EXPECT_EQ(out.substr(81, 4), "\n\n\n\r");
  EXPECT_EQ(out.substr(kSize - 5), "\r\n\r\f\r");

  // Back to the menu; Esc ends the program and frees the files.
  ASSERT_TRUE(tmux.WaitForText("Inventory Category", &screen)) << screen;
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitUntil([&] {
    screen = tmux.Capture();
    return screen.find("Inventory Category") == std::string::npos;
  })) << screen;

  // The total line carries the sum of the 20 values.
  int64_t total = 0;
  hinv::rt::DataFile::SetDirectory(data);
  // The screen may be gone a moment before the program has let go of the
  // folder.
  ASSERT_TRUE(tmux.WaitUntil([] { return hinv::data::ITEM.Open().ok(); }));
  hinv::data::ITEM.SetStart(hinv::data::ItemRecord::ITEM_KEY);
  int items = 0;
  while (hinv::data::ITEM.Next().ok()) {
    total += hinv::data::ITE.VALUE;
    ++items;
  }
  hinv::rt::CloseAllFiles();
  hinv::rt::DataFile::SetDirectory(".");
  EXPECT_EQ(items, 20);
  std::string want(80, ' ');
  want.replace(0, 1, "\xBA");
  want.replace(20, 25, "Total value of Inventory:");
  want.replace(64, 1, "\xB3");
  const std::string amount = Pounds(total);
  want.replace(79 - amount.size(), amount.size(), amount);
  want.replace(79, 1, "\xBA");
  const size_t total_block = kSize - 5 - 247;
  EXPECT_EQ(out.substr(total_block + 82, 80), want);
  EXPECT_EQ(out.substr(total_block, 1), "\xCC");

  // Report Device: CON; the next run is shown on the screen afterwards.
  tmux.Type(binary);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Inventory Category", &screen)) << screen;
  ASSERT_TRUE(Choose(tmux, "Report Device")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Change Report Device name", &screen)) << screen;
  EXPECT_NE(screen.find("Device  :c:\\virtual\\print"), std::string::npos)
      << screen;
  tmux.Type("CON");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitUntil([&] {
    screen = tmux.Capture();
    return screen.find("Change Report Device name") == std::string::npos;
  })) << screen;
  ASSERT_TRUE(Choose(tmux, "4. Full Inventory")) << tmux.Capture();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Report output", &screen)) << screen;
  EXPECT_NE(screen.find("Full Inventory"), std::string::npos) << screen;
  tmux.Keys("End");
  ASSERT_TRUE(tmux.WaitForText("Total value of Inventory:", &screen)) << screen;
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Inventory Category", &screen)) << screen;
  // Nothing more went to the file.
  EXPECT_EQ(ReadFile(print), out);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitUntil([&] {
    screen = tmux.Capture();
    return screen.find("Inventory Category") == std::string::npos;
  })) << screen;
}

}  // namespace
