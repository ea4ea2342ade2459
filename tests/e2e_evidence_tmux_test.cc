// The real hinv binary in tmux: F7 on the highlighted item of the Item
// Inventory opens its evidence list, Ins keeps a file typed by path (Tab
// completing it), Enter opens it with a recording stand-in for the viewer,
// and the panel then counts the piece; the command line sees the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

using hinv::testing::CommandOutput;
using hinv::testing::HaveTmux;
using hinv::testing::PaneText;
using hinv::testing::TmuxSession;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(EvidenceEndToEnd, KeepsAndOpensAReceiptFromTheItemInventory) {
  const char* binary = std::getenv("HINV_BINARY");
  if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";

  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  ASSERT_EQ(
      std::system(
          (std::string(binary) + " demo 3 " + data + " >/dev/null").c_str()),
      0);
  const std::string receipt = dir.path() + "/till-receipt.pdf";
  std::ofstream(receipt) << "%PDF a till receipt";
  const std::string log = dir.path() + "/opened.log";
  const std::string opener = dir.path() + "/viewer.sh";
  std::ofstream(opener) << "#!/bin/sh\necho \"$#:$1\" >> " << log << "\n";
  fs::permissions(opener, fs::perms::owner_all);

  TmuxSession tmux;
  ASSERT_TRUE(tmux.NewWindow(
      "ev", "cd " + data + " && exec env TERM=xterm-256color LANG=C.UTF-8 " +
                "LC_ALL=C.UTF-8 HINV_OPEN_COMMAND=" + opener + " " + binary));
  ASSERT_TRUE(tmux.WaitForText("Inventory Category")) << tmux.last().text();
  // "Description", the seventh item of the menu: every item.
  tmux.Keys("Down Down Down Down Down Down Enter");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return s.Has("Item Inventory") && s.Has("Ref ");
  })) << tmux.last().text();
  EXPECT_TRUE(tmux.last().Has("No evidence")) << tmux.last().text();

  tmux.Keys("F7");
  ASSERT_TRUE(tmux.WaitForText("No evidence kept for this item"))
      << tmux.last().text();
  tmux.Keys("IC");
  ASSERT_TRUE(tmux.WaitForText("Tab completes")) << tmux.last().text();
  tmux.Type(dir.path() + "/till-r");
  tmux.Keys("Tab");
  ASSERT_TRUE(tmux.WaitForText("till-receipt.pdf")) << tmux.last().text();
  // Receipt is the second kind; no note.
  tmux.Keys("Enter Right Enter Enter");
  ASSERT_TRUE(tmux.WaitForText("Kept till-receipt.pdf as Receipt"))
      << tmux.last().text();

  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Opened till-receipt.pdf with"))
      << tmux.last().text();
  for (int i = 0; i < 100 && ReadAll(log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string opened = ReadAll(log);
  ASSERT_EQ(opened.rfind("1:", 0), 0u) << opened;
  const std::string stored = opened.substr(2, opened.size() - 3);
  EXPECT_EQ(ReadAll(stored), "%PDF a till receipt");
  EXPECT_EQ(fs::path(stored).parent_path(), fs::path(data) / "evidence");

  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("1 piece Receipt")) << tmux.last().text();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Inventory Category")) << tmux.last().text();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Inventory Category");
  })) << tmux.last().text();

  const std::string listed =
      CommandOutput(std::string(binary) + " evidence list " + data);
  EXPECT_NE(listed.find("Receipt"), std::string::npos) << listed;
  EXPECT_NE(listed.find("till-receipt.pdf"), std::string::npos) << listed;
}

}  // namespace
