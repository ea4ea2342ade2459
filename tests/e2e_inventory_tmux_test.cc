// Runs the real hinv binary in tmux at 80 x 25 in an empty folder, as a new
// user would: through the menu item "Location" a room is added and picked,
// the empty inventory opens the item form, an unknown owner and an unknown
// cover type are added and picked from their lists, and the list, the totals
// and the panel show the item written; a change of its value moves the
// totals. A second run adds locations through "Locations".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

using hinv::testing::HaveTmux;
using hinv::testing::PaneText;
using hinv::testing::TmuxSession;

// Starts the program in folder, in the session's only window.
bool Start(TmuxSession& tmux, const std::string& folder,
           const std::string& binary) {
  const std::string command = "cd " + folder +
                              " && exec env TERM=xterm-256color "
                              "LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                              binary;
  return tmux.NewWindow("inv", command);
}

const char* Binary() {
  const char* binary = std::getenv("HINV_BINARY");
  return binary != nullptr && fs::exists(binary) ? binary : nullptr;
}

// The data files of the folder, opened for reading after the program ended.
class Files {
 public:
  explicit Files(const std::string& folder) {
    hinv::rt::DataFile::SetDirectory(folder);
  }
  ~Files() {
    hinv::rt::CloseAllFiles();
    hinv::rt::DataFile::SetDirectory(".");
  }
};

TEST(InventoryEndToEnd, AddsALocationAndAnItemThroughTheMenu) {
  const char* binary = Binary();
  if (binary == nullptr) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";

  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  TmuxSession tmux;
  ASSERT_TRUE(Start(tmux, data, binary));
  ASSERT_TRUE(tmux.WaitForText("Inventory Category")) << tmux.last().text();

  // "Location" is the fifth item of the menu. The location file is empty,
  // so its list opens with the form of a new location.
  tmux.Keys("Down Down Down Down Enter");
  ASSERT_TRUE(tmux.WaitForText("Location update")) << tmux.last().text();
  EXPECT_TRUE(tmux.last().TextAt(1, 34, "Location Inventory"));
  tmux.Type("Kitchen");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Location update") && s.Has("Kitchen");
  })) << tmux.last().text();

  // Picking it shows the empty inventory of the room.
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("ENT:select") && s.At(24, 61, 11) == "       0.00";
  })) << tmux.last().text();
  const PaneText& empty = tmux.last();
  EXPECT_TRUE(empty.TextAt(6, 53, hinv::rt::Centre("Kitchen", 25)));
  EXPECT_TRUE(empty.TextAt(6, 3, std::string(35, ' ')));
  EXPECT_TRUE(empty.TextAt(23, 2, "Totals:     Value"));

  // The first key opens the item form for an item of the room.
  tmux.Keys("IC");
  ASSERT_TRUE(tmux.WaitForText("Item update")) << tmux.last().text();
  EXPECT_TRUE(tmux.last().Has("Record Will be added"));
  EXPECT_TRUE(tmux.last().Has("LOC'TN:Kitchen"));

  // An owner name that does not exist opens the owner list, empty, so its
  // form: the owner is added there and picked.
  tmux.Type("Television");
  tmux.Keys("Enter");
  tmux.Type("Fred Bloggs");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Owner update")) << tmux.last().text();
  tmux.Type("Fred Bloggs");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Owner update") && s.Has("Fred Bloggs");
  })) << tmux.last().text();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Owner :Fred Bloggs")) << tmux.last().text();

  // The room, the value, no serial number; the blank cover type opens the
  // cover list, where one is added and picked.
  tmux.Keys("Enter");
  tmux.Type("100.00");
  tmux.Keys("Enter Enter Enter");
  ASSERT_TRUE(tmux.WaitForText("Insurance Cover Update")) << tmux.last().text();
  tmux.Type("Contents");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Insurance Cover Update") && s.Has("Contents");
  })) << tmux.last().text();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Ins cover: Contents")) << tmux.last().text();
  EXPECT_TRUE(tmux.last().Has("Value :   £100.00"));

  // The accept key writes the item.
  tmux.Keys("C-w");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Item update") && s.At(6, 3, 10) == "Television";
  })) << tmux.last().text();
  const std::string today = hinv::rt::FormatDate(hinv::rt::Today());
  {
    const PaneText& s = tmux.last();
    EXPECT_TRUE(s.TextAt(6, 40, "    100.00"));
    EXPECT_TRUE(s.TextAt(7, 3, std::string(47, ' ')));
    // Totals: value, items, Total of the file, share, average.
    EXPECT_TRUE(s.TextAt(24, 9, "       100.00"));
    EXPECT_TRUE(s.TextAt(24, 27, "        1"));
    EXPECT_TRUE(s.TextAt(24, 38, "        1"));
    EXPECT_TRUE(s.TextAt(23, 50, "100"));
    EXPECT_TRUE(s.TextAt(24, 61, "     100.00"));
    // The panel: names, dates and the stamp of the write.
    EXPECT_TRUE(s.TextAt(6, 53, hinv::rt::Centre("Kitchen", 25)));
    EXPECT_TRUE(s.TextAt(8, 52, "Date item Acquired: " + today));
    EXPECT_TRUE(s.TextAt(12, 55, hinv::rt::Centre("Contents", 20)));
    EXPECT_TRUE(s.TextAt(17, 55, hinv::rt::Centre("Fred Bloggs", 20)));
    EXPECT_TRUE(s.TextAt(19, 57, "Record last updated"));
    EXPECT_TRUE(s.TextAt(20, 61, "On " + today));
    const std::string time = s.At(21, 64, 8);
    EXPECT_TRUE(s.TextAt(21, 61, "At ")) << time;
    EXPECT_EQ(time.size(), 8u);
    EXPECT_EQ(time[2], ':') << time;
    EXPECT_EQ(time[5], ':') << time;
  }
  // The bar (black on cyan) is on the new item.
  const std::string colours = tmux.CaptureColours();
  EXPECT_NE(colours.find("\x1b[46mTelevision"), std::string::npos) << colours;

  // Enter changes it: its value from 100.00 to 150.00 raises the total by
  // 50.00 and leaves the count.
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Record Will be changed")) << tmux.last().text();
  tmux.Keys("Enter Enter Enter");
  tmux.Type("150.00");
  tmux.Keys("C-w");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Item update") && s.At(24, 9, 13) == "       150.00";
  })) << tmux.last().text();
  EXPECT_TRUE(tmux.last().TextAt(6, 40, "    150.00"));
  EXPECT_TRUE(tmux.last().TextAt(24, 27, "        1"));
  EXPECT_TRUE(tmux.last().TextAt(24, 61, "     150.00"));

  // Esc leaves the list for the menu, Esc there ends the program.
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Inventory Category")) << tmux.last().text();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForEnd());

  // The files hold what was typed.
  Files files(data);
  using hinv::data::ITE;
  using hinv::data::LOC;
  ASSERT_TRUE(hinv::data::ITEM.Open().ok());
  ASSERT_TRUE(hinv::data::LOCATION.Open().ok());
  ASSERT_EQ(hinv::data::ITEM.Records(), 1u);
  ASSERT_TRUE(hinv::data::ITEM.SetPhysical().ok());
  ASSERT_TRUE(hinv::data::ITEM.Next().ok());
  EXPECT_EQ(hinv::rt::Trim(ITE.ITEM.get()), "Television");
  EXPECT_EQ(ITE.VALUE.get(), 15000);
  EXPECT_EQ(ITE.UPDATE_DATE.get(), hinv::rt::Today());
  ASSERT_EQ(hinv::data::LOCATION.Records(), 1u);
  ASSERT_TRUE(hinv::data::LOCATION.SetPhysical().ok());
  ASSERT_TRUE(hinv::data::LOCATION.Next().ok());
  EXPECT_EQ(hinv::rt::Trim(LOC.ROOM.get()), "Kitchen");
  EXPECT_EQ(ITE.ROOM_NO.get(), LOC.ROOM_NO.get());
}

TEST(InventoryEndToEnd, LocationsListsTheLocationsAdded) {
  const char* binary = Binary();
  if (binary == nullptr) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";

  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  TmuxSession tmux;
  ASSERT_TRUE(Start(tmux, data, binary));
  ASSERT_TRUE(tmux.WaitForText("Inventory Category")) << tmux.last().text();

  // "Locations" is the third item from the end; the empty file opens the
  // form of a new location at once.
  tmux.Keys("End Up Up Enter");
  ASSERT_TRUE(tmux.WaitForText("Location update")) << tmux.last().text();
  tmux.Type("Garage");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Location update") && s.Has("Garage");
  })) << tmux.last().text();

  // Ins adds another; the list shows both, in name order.
  tmux.Keys("IC");
  ASSERT_TRUE(tmux.WaitForText("Location update")) << tmux.last().text();
  tmux.Type("Attic");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Location update") && s.Has("Attic") && s.Has("Garage");
  })) << tmux.last().text();
  const std::string& text = tmux.last().text();
  EXPECT_LT(text.find("Attic"), text.find("Garage")) << text;

  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return s.Has("Inventory Category") && !s.Has("Garage");
  })) << tmux.last().text();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForEnd());

  Files files(data);
  ASSERT_TRUE(hinv::data::LOCATION.Open().ok());
  EXPECT_EQ(hinv::data::LOCATION.Records(), 2u);
}

// Keys typed in one burst in the item list are each acted on: Enter opens
// the change form of the highlighted item, the name typed and the accept
// key go to that form, and the first item of the list is renamed.
TEST(InventoryEndToEnd, KeysTypedAheadOnTheListAreNeverDropped) {
  const char* binary = Binary();
  if (binary == nullptr) GTEST_SKIP() << "no binary";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";

  hinv::testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  const std::string demo =
      std::string(binary) + " demo 40 " + data + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(demo.c_str()), 0) << demo;
  std::string first;  // the first item in name order
  {
    Files files(data);
    ASSERT_TRUE(hinv::data::ITEM.Open().ok());
    ASSERT_TRUE(
        hinv::data::ITEM.SetStart(hinv::data::ItemRecord::ITEM_KEY).ok());
    ASSERT_TRUE(hinv::data::ITEM.Next().ok());
    first = hinv::rt::TrimRight(hinv::data::ITE.ITEM.get());
  }
  TmuxSession tmux;
  ASSERT_TRUE(Start(tmux, data, binary));
  ASSERT_TRUE(tmux.WaitForText("Inventory Category")) << tmux.last().text();

  // "Description" is the seventh item of the menu: every item, by name.
  tmux.Keys("Down Down Down Down Down Down Enter");
  ASSERT_TRUE(tmux.WaitFor([&](const PaneText& s) {
    return s.Has("Item Inventory") && s.Has(first);
  })) << tmux.last().text();

  tmux.Keys("Enter Z e b r a C-w");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return !s.Has("Item update") && s.Has("Zebra");
  })) << tmux.last().text();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor([](const PaneText& s) {
    return s.Has("Inventory Category") && !s.Has("Item Inventory");
  })) << tmux.last().text();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForEnd());

  Files files(data);
  ASSERT_TRUE(hinv::data::ITEM.Open().ok());
  EXPECT_EQ(hinv::data::ITEM.Records(), 40u);
  ASSERT_TRUE(hinv::data::ITEM.SetStart(hinv::data::ItemRecord::ITEM_KEY).ok());
  std::vector<std::string> names;
  while (hinv::data::ITEM.Next().ok()) {
    names.push_back(hinv::rt::TrimRight(hinv::data::ITE.ITEM.get()));
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "Zebra"), 1);
}

}  // namespace
