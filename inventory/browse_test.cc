#include "inventory/browse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "inventory/inventory_test_util.h"
#include "inventory/procedures.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/terminal.h"
#include "runtime/storage/data_file.h"
#include "tests/support/failing_read_env.h"
#include "tests/support/fault_env.h"
#include "tests/support/integrity.h"
#include "tests/support/screen_test_util.h"

namespace hinv::inv {
namespace {

using data::G;
using hinv::testing::AttrAt;
using hinv::testing::TextAt;
using testing::Script;

// Stand-ins for the reference browses that pick the group: they return the
// record with the identifier set here, or nothing when it is 0.
uint8_t g_pick = 0;
bool PickRoom(ref::BrowseMode) {
  if (g_pick == 0) return false;
  data::LOC.ROOM_NO = g_pick;
  return data::LOCATION.Get(data::LocationRecord::ROOM_NO_KEY).ok();
}
bool PickCover(ref::BrowseMode) {
  if (g_pick == 0) return false;
  data::COV.TYPE = g_pick;
  return data::COVER.Get(data::CoverRecord::INS_TYPE_KEY).ok();
}
bool PickOwner(ref::BrowseMode) {
  if (g_pick == 0) return false;
  data::OWN.OWNER_ID = g_pick;
  return data::OWNERS.Get(data::OwnersRecord::OWNER_ID_KEY).ok();
}

BrowseMember WithPicker(const BrowseMember& m, ref::Chooser picker) {
  BrowseMember copy = m;
  copy.picker = picker;
  return copy;
}

// Screen row of list row k.
int ListRow(int k) { return 5 + k; }

class BrowseTest : public testing::FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    g_pick = 0;
  }
  ::testing::AssertionResult RowIs(int k, const std::string& description) {
    return TextAt(ListRow(k), 3, rt::Pad(description, 35));
  }
  ::testing::AssertionResult BarOn(int k, uint8_t attr = 0x30) {
    return AttrAt(ListRow(k), 3, attr, 47);
  }
};

TEST(BrowseDisplayRules, AveragesRoundHalfUpPercentagesAreCut) {
  EXPECT_EQ(AveragePence(1000, 3), 333);
  EXPECT_EQ(AveragePence(5, 2), 3);  // 2.5p
  EXPECT_EQ(AveragePence(4, 3), 1);
  EXPECT_EQ(AveragePence(0, 0), 0);
  EXPECT_EQ(AveragePence(500, 0), 0);
  EXPECT_EQ(PercentOf(3, 12), 25);
  EXPECT_EQ(PercentOf(2, 3), 66);
  EXPECT_EQ(PercentOf(0, 0), 0);
  EXPECT_FALSE(UnderInsured(10000, 10000));
  EXPECT_TRUE(UnderInsured(10001, 10000));
  EXPECT_FALSE(UnderInsured(10001, 0));
  EXPECT_FALSE(UnderInsured(9999, 10000));
  // Far beyond what a product of the two would hold in 64 bits.
  EXPECT_TRUE(UnderInsured(int64_t{1} << 50, int64_t{1} << 40));
}

TEST_F(BrowseTest, FortyItemsPageBySixteenAndTheLastPageEndsTheScope) {
  AddNumberedItems(40);
  Script s(term());
  s.Check([&] {
     EXPECT_TRUE(TextAt(1, 34, "Item Inventory"));
     EXPECT_TRUE(RowIs(1, "Item 01"));
     EXPECT_TRUE(RowIs(16, "Item 16"));
     EXPECT_TRUE(TextAt(ListRow(1), 40, "      1.00"));
     EXPECT_TRUE(BarOn(1, 0x1F));
     EXPECT_TRUE(AttrAt(ListRow(2), 3, 0x31, 47));
     EXPECT_TRUE(AttrAt(5, 62, 0x3E, 8));  // "Location"
     EXPECT_TRUE(AttrAt(8, 72, 0x3E, 8));  // the acquisition date
     // Totals of MAIN_ITEMS: value, count, average.
     EXPECT_TRUE(TextAt(24, 16, "       820.00"));
     EXPECT_TRUE(TextAt(24, 41, "       40"));
     EXPECT_TRUE(TextAt(24, 59, "      20.50"));
     EXPECT_TRUE(TextAt(25, 69, "bytes left"));
   })
      .Keys({rt::kPgDn})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 17"));
        EXPECT_TRUE(RowIs(16, "Item 32"));
      })
      .Keys({rt::kPgDn})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 25"));
        EXPECT_TRUE(RowIs(16, "Item 40"));
      })
      .Keys({rt::kPgDn})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 25"));
        EXPECT_TRUE(RowIs(16, "Item 40"));
      })
      .Keys({rt::kEnd, rt::kCtrlPgUp})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 01"));
        EXPECT_TRUE(BarOn(1, 0x1F));
      })
      .Keys({rt::kCtrlPgDn})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 25"));
        EXPECT_TRUE(BarOn(16, 0x1F));
      })
      .Keys({rt::kPgUp})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 09"));
        EXPECT_TRUE(RowIs(16, "Item 24"));
      })
      .Keys({rt::kEsc});
  s.Start();
  G.ACTION = 0;
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  EXPECT_EQ(G.ACTION, 0);
}

// Damaged item records are in no key: the list shows a row for each after
// its last item, without a value; the totals leave them out and the list's
// bottom border says how many; the border is plain without them.
TEST_F(BrowseTest, DamagedItemsAreRowsAndTheTotalsSayTheyAreExcluded) {
  AddNumberedItems(20);
  ASSERT_EQ(hinv::testing::DamageSlots(data::ITEM, {5, 20}), "");
  Script s(term());
  s.Check([&] {
     EXPECT_TRUE(RowIs(4, "Item 04"));
     EXPECT_TRUE(RowIs(5, "Item 06"));
     // 1 + ... + 20 pounds less items 5 and 20; 18 items.
     EXPECT_TRUE(TextAt(24, 16, "       185.00"));
     EXPECT_TRUE(TextAt(24, 41, "       18"));
     EXPECT_TRUE(TextAt(22, 4, "2 damaged records excluded"));
   })
      .Keys({rt::kCtrlPgDn})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 06"));
        EXPECT_TRUE(RowIs(14, "Item 19"));
        EXPECT_TRUE(RowIs(15, "damaged record"));
        EXPECT_TRUE(RowIs(16, "damaged record"));
        EXPECT_TRUE(TextAt(ListRow(16), 38, std::string(12, ' ')));
        EXPECT_TRUE(BarOn(16, 0x1F));
      })
      .Keys({rt::kEnter, rt::kDel})
      .Check([&] {
        // No form opens on a damaged row: the list stays, bar and all.
        EXPECT_TRUE(TextAt(1, 34, "Item Inventory"));
        EXPECT_TRUE(RowIs(1, "Item 06"));
        EXPECT_TRUE(RowIs(16, "damaged record"));
        EXPECT_TRUE(BarOn(16, 0x1F));
      })
      .Keys({rt::kEsc});
  s.Start();
  G.ACTION = 0;
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  EXPECT_EQ(data::ITEM.Records(), 18u);

  // Without damage the border is as it was.
  ASSERT_TRUE(data::ITEM.Reorganise().ok());
  Script plain(term());
  plain
      .Check([&] {
        EXPECT_FALSE(TextAt(22, 4, "2 damaged records excluded"));
        EXPECT_TRUE(TextAt(24, 41, "       18"));
      })
      .Keys({rt::kEsc});
  plain.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(plain.done());
}

// A damaged item's group cannot be read: the list of every group ends with
// its row, after the group's own items, and the group's totals leave it out.
TEST_F(BrowseTest, EveryGroupsListEndsWithTheDamagedItems) {
  AddLocation("Kitchen", 1);
  AddLocation("Garage", 2);
  AddItem({"Kettle", 2500, 1});
  AddNumberedItems(3, 2);
  AddItem({"Toaster", 1999, 1});
  ASSERT_EQ(hinv::testing::DamageSlots(data::ITEM, {3}), "");
  g_pick = 1;
  Script s(term());
  s.Check([&] {
     EXPECT_TRUE(RowIs(1, "Kettle"));
     EXPECT_TRUE(RowIs(2, "Toaster"));
     EXPECT_TRUE(RowIs(3, "damaged record"));
     EXPECT_TRUE(RowIs(4, ""));
     EXPECT_TRUE(TextAt(24, 9, "        44.99"));
     EXPECT_TRUE(TextAt(24, 27, "        2"));
     EXPECT_TRUE(TextAt(22, 4, "1 damaged record excluded"));
   })
      .Keys({rt::kEnd, rt::kDown})
      .Check([&] { EXPECT_TRUE(BarOn(3)); })
      .Keys({rt::kPgDn, rt::kPgUp})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Kettle"));
        EXPECT_TRUE(RowIs(3, "damaged record"));
      })
      .Keys({rt::kEsc});
  s.Start();
  RunInventoryBrowse(WithPicker(ItemsInRnoMember(), &PickRoom));
  EXPECT_TRUE(s.done());
}

// A row's item deleted behind the page's back: turning the page from that
// row shows the item next to it, skipping none.
TEST_F(BrowseTest, PagingFromARowWhoseItemHasGoneSkipsNoItem) {
  AddNumberedItems(40);  // Item 01 to Item 40 in slots 1 to 40
  auto remove = [](uint32_t slot) {
    ASSERT_TRUE(data::ITEM.GetAt(slot).ok());
    ASSERT_TRUE(data::ITEM.Delete().ok());
  };
  Script s(term());
  s.Check([&] { remove(16); })
      .Keys({rt::kPgDn})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 17"));
        EXPECT_TRUE(RowIs(16, "Item 32"));
        remove(17);
      })
      .Keys({rt::kPgUp})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 01"));
        EXPECT_TRUE(RowIs(15, "Item 15"));
      })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
}

// A headless terminal that keeps the texts it was asked to present.
class RecordingTerminal : public rt::HeadlessTerminal {
 public:
  void Present(const rt::Screen& screen) override {
    HeadlessTerminal::Present(screen);
    for (int r = 1; r <= rt::kScreenRows; ++r) shown_ += screen.RowText(r);
  }
  bool Showed(const std::string& text) const {
    return shown_.find(text) != std::string::npos;
  }

 private:
  std::string shown_;
};

TEST_F(BrowseTest, ItemInventoryCountsUnderTheWaitWindow) {
  AddNumberedItems(3);
  auto owned = std::make_unique<RecordingTerminal>();
  RecordingTerminal& t = *owned;
  rt::SetTerminal(std::move(owned));
  Script s(t);
  s.Check([&] {
     EXPECT_TRUE(t.Showed("Data being Loaded"));
     EXPECT_TRUE(t.Showed("Please wait"));
     // Closed when the first page is shown.
     EXPECT_EQ(hinv::testing::DumpScreen().find("Please wait"),
               std::string::npos);
     EXPECT_TRUE(RowIs(3, "Item 03"));
   }).Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
}

TEST_F(BrowseTest, BarMovesWithinThePageAndScrollsAtItsEdges) {
  AddNumberedItems(17);
  Script s(term());
  s.Keys({rt::kEnd})
      .Check([&] { EXPECT_TRUE(BarOn(16, 0x1F)); })
      .Keys({rt::kDown})  // scrolls one item forward
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 02"));
        EXPECT_TRUE(RowIs(16, "Item 17"));
        EXPECT_TRUE(BarOn(16, 0x1F));
      })
      .Keys({rt::kDown})  // nothing after the last item
      .Check([&] { EXPECT_TRUE(RowIs(16, "Item 17")); })
      .Keys({rt::kHome, rt::kUp})  // scrolls one item back
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 01"));
        EXPECT_TRUE(RowIs(16, "Item 16"));
        EXPECT_TRUE(BarOn(1, 0x1F));
      })
      .Keys({rt::kUp, rt::kDown, rt::kDown})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 01"));
        EXPECT_TRUE(BarOn(3, 0x1F));
      })
      .Keys({rt::kRejectKey});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
}

TEST_F(BrowseTest, ThreeItemsOfALocationOutOfTwelve) {
  AddLocation("Kitchen", 1);
  AddLocation("Garage", 2);
  AddItem({"Kettle", 2500, 1});
  AddNumberedItems(9, 2);
  AddItem({"Toaster", 1999, 1});
  AddItem({"Fridge", 30000, 1});
  g_pick = 1;
  Script s(term());
  s.Check([&] {
     EXPECT_TRUE(TextAt(1, 34, "Location Inventory"));
     EXPECT_TRUE(RowIs(1, "Fridge"));
     EXPECT_TRUE(RowIs(3, "Toaster"));
     EXPECT_TRUE(RowIs(4, ""));
     EXPECT_TRUE(TextAt(24, 9, "       344.99"));
     EXPECT_TRUE(TextAt(24, 27, "        3"));
     EXPECT_TRUE(TextAt(24, 38, "       12"));
     EXPECT_TRUE(TextAt(23, 50, " 25"));
     EXPECT_TRUE(TextAt(24, 61, "     115.00"));  // 114.996 rounds up
     EXPECT_TRUE(TextAt(6, 53, rt::Centre("Kitchen", 25)));
     EXPECT_TRUE(AttrAt(6, 53, 0x0F, 25));
     EXPECT_EQ(G.LOCATION_COUNT, 3);
   })
      .Keys({rt::kEnd})
      .Check([&] { EXPECT_TRUE(BarOn(3)); })
      .Keys({rt::kDown})
      .Check([&] { EXPECT_TRUE(BarOn(3)); })
      .Keys({rt::kHome, rt::kUp})
      .Check([&] {
        EXPECT_TRUE(BarOn(1));
        EXPECT_TRUE(RowIs(1, "Fridge"));
      })
      .Keys({rt::kPgDn, rt::kPgUp})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Fridge"));
        EXPECT_TRUE(RowIs(3, "Toaster"));
      })
      .Keys({rt::kEsc});
  s.Start();
  RunInventoryBrowse(WithPicker(ItemsInRnoMember(), &PickRoom));
  EXPECT_TRUE(s.done());
  EXPECT_EQ(G.ACTION, 0);
}

TEST_F(BrowseTest, AbandonedGroupPickReturnsWithActionZero) {
  AddLocation("Kitchen", 1);
  AddItem({"Kettle", 2500, 1});
  const std::string before = hinv::testing::DumpScreen(true);
  for (const BrowseMember* m :
       {&ItemsInRnoMember(), &MainItemsIMember(), &ShowItemsOMember()}) {
    G.ACTION = 0;
    RunInventoryBrowse(WithPicker(*m, &PickRoom));  // g_pick 0: nothing
    EXPECT_EQ(G.ACTION, 0);
    EXPECT_EQ(hinv::testing::DumpScreen(true), before);
  }
}

TEST_F(BrowseTest, LocatorStartsThePageAtTheTypedText) {
  AddLocation("Hall", 1);
  AddLocation("Loft", 2);
  for (const char* name :
       {"Armchair", "Bookcase", "Chair", "Chest", "Clock", "Desk", "Easel",
        "Fan",      "Globe",    "Harp",  "Iron",  "Jug",   "Kite", "Lamp",
        "Mirror",   "Nest",     "Oven",  "Piano", "Quilt", "Rug"}) {
    AddItem({name, 1000, 1});
  }
  AddItem({"Zither", 1000, 2});
  g_pick = 1;
  Script s(term());
  s.Type("ch")
      .Check([&] {
        EXPECT_TRUE(TextAt(5, 3, "ch "));
        EXPECT_TRUE(RowIs(1, "Chair"));
        EXPECT_TRUE(RowIs(16, "Piano"));
        EXPECT_TRUE(BarOn(1));
      })
      .Keys({rt::kBackspace, rt::kBackspace})  // an empty locator: no move
      .Check([&] {
        EXPECT_TRUE(TextAt(5, 3, "   "));
        EXPECT_TRUE(RowIs(1, "Chair"));
      })
      .Type("d")
      .Check([&] {
        // Fewer than 16 follow "Desk": the scope's last page, bar on it.
        EXPECT_TRUE(RowIs(1, "Clock"));
        EXPECT_TRUE(RowIs(16, "Rug"));
        EXPECT_TRUE(BarOn(2));
      })
      .Keys({rt::kRight})  // any other key empties the locator
      .Check([&] { EXPECT_TRUE(TextAt(5, 3, std::string(35, ' '))); })
      .Keys({rt::kBackspace, rt::kCtrlPgUp, rt::kDown})
      .Check([&] { EXPECT_TRUE(BarOn(2)); })
      .Type("zz")  // beyond the scope: last page, the bar stays on its row
      .Check([&] {
        EXPECT_TRUE(RowIs(16, "Rug"));
        EXPECT_TRUE(BarOn(2));
      })
      .Keys({rt::kRight})
      .Type(std::string(36, 'x'))
      .Check([&] {
        EXPECT_TRUE(TextAt(5, 3, std::string(35, 'x')));
        EXPECT_TRUE(TextAt(5, 38, " "));
      })
      // A key typed just before a locator character is still acted on: End
      // moves the bar, then "z" locates beyond the scope (the last page).
      .Keys({rt::kEnd})
      .Type("z")
      .Check([&] {
        EXPECT_TRUE(RowIs(16, "Rug"));
        EXPECT_TRUE(BarOn(16));
      })
      .Keys({rt::kEsc});
  s.Start();
  RunInventoryBrowse(WithPicker(ItemsInRnoMember(), &PickRoom));
  EXPECT_TRUE(s.done());
}

struct PolicyCase {
  const char* name;
  int rem_days;  // reminder date relative to today; -9999 = none
  int64_t sum_insured;
  int64_t items_total;
  bool expires;
  bool warning;
};

class PolicyBlockTest : public BrowseTest,
                        public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyBlockTest, ExpiryNoticeAndUnderInsuranceWarning) {
  const PolicyCase& c = GetParam();
  AddCover("Contents", 1);
  AddOwner("Ann", 1);
  AddLocation("Study", 1);
  data::POL.Clear();
  data::POL.POL_NUM = "P-100";
  data::POL.COVER_TYPE = 1;
  data::POL.XTENT_VALUE = c.sum_insured;
  data::POL.END_DATE = kToday + 30;
  data::POL.REM_DATE = c.rem_days == -9999 ? 0 : kToday + c.rem_days;
  ASSERT_TRUE(data::POLICIES.Add().ok());
  AddItem({"Desk", c.items_total - 100, 1, 1, 1});
  AddItem({"Lamp", 100, 1, 1, 1});
  g_pick = 1;
  Script s(term());
  s.Check([&] {
     EXPECT_TRUE(TextAt(1, 34, "Cover Inventory"));
     EXPECT_TRUE(TextAt(4, 52, rt::Centre("Contents", 20)));
     EXPECT_TRUE(TextAt(5, 60, "P-100       "));
     EXPECT_TRUE(TextAt(
         6, 60,
         rt::Format(rt::Picture::Number("#,###,##0.00"), c.sum_insured)));
     if (c.expires) {
       EXPECT_TRUE(TextAt(3, 72, "Expires"));
       EXPECT_TRUE(AttrAt(3, 72, 0x8C, 7));
       EXPECT_TRUE(TextAt(4, 72, rt::FormatDate(kToday + 30)));
       EXPECT_TRUE(AttrAt(4, 72, 0x8C, 8));
     } else {
       EXPECT_TRUE(TextAt(3, 72, "       "));
       EXPECT_TRUE(TextAt(4, 72, "        "));
     }
     if (c.warning) {
       EXPECT_TRUE(TextAt(5, 73, "WARNING"));
       EXPECT_TRUE(TextAt(6, 73, "< TOTAL"));
       EXPECT_TRUE(AttrAt(5, 73, 0x8F, 7));
       EXPECT_TRUE(AttrAt(6, 73, 0x8F, 7));
     } else {
       EXPECT_TRUE(TextAt(5, 73, "       "));
       EXPECT_TRUE(TextAt(6, 73, "       "));
     }
     EXPECT_TRUE(TextAt(12, 56, rt::Centre("Ann", 20)));
     EXPECT_TRUE(TextAt(17, 53, rt::Centre("Study", 25)));
     EXPECT_EQ(G.COVER_COUNT, 2);
   }).Keys({rt::kRejectKey});
  s.Start();
  RunInventoryBrowse(WithPicker(MainItemsIMember(), &PickCover));
  EXPECT_TRUE(s.done());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyBlockTest,
    ::testing::Values(
        PolicyCase{"ReminderToday", 0, 100000, 50000, true, false},
        PolicyCase{"ReminderPast", -5, 100000, 50000, true, false},
        PolicyCase{"ReminderTomorrow", 1, 100000, 50000, false, false},
        PolicyCase{"NoReminder", -9999, 100000, 50000, false, false},
        PolicyCase{"TotalEqualsSum", 1, 100000, 100000, false, false},
        PolicyCase{"OnePennyOver", 1, 100000, 100001, false, true},
        PolicyCase{"SumZero", 1, 0, 100001, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowseTest, CoverWithoutPolicyShowsNeitherNotice) {
  AddCover("Jewellery", 3);
  AddItem({"Ring", 500000, 0, 3, 0});
  g_pick = 3;
  Script s(term());
  s.Check([&] {
     EXPECT_TRUE(TextAt(5, 60, std::string(12, ' ')));
     EXPECT_TRUE(TextAt(6, 60, "        0.00"));
     EXPECT_TRUE(TextAt(5, 73, "       "));
     EXPECT_TRUE(TextAt(3, 72, "       "));
   }).Keys({rt::kRejectKey});
  s.Start();
  RunInventoryBrowse(WithPicker(MainItemsIMember(), &PickCover));
  EXPECT_TRUE(s.done());
}

TEST_F(BrowseTest, OwnerPanelAndAnItemWhoseRelatedRecordsHaveGone) {
  AddOwner("Bob", 2);
  AddLocation("Attic", 1);
  AddItem({"Trunk", 4500, 7, 9, 2});  // location 7 and cover 9 do not exist
  data::ITE.SER_NO = "SN-1";
  data::ITE.UPDATE_DATE = kToday;
  data::ITE.LAST_TIME = kNow;
  ASSERT_TRUE(data::ITEM.Change().ok());
  g_pick = 2;
  Script s(term());
  s.Check([&] {
     EXPECT_TRUE(TextAt(1, 34, "Owner Inventory"));
     EXPECT_TRUE(TextAt(6, 55, rt::Centre("Bob", 20)));
     EXPECT_TRUE(AttrAt(6, 55, 0x0E, 20));
     EXPECT_TRUE(TextAt(12, 55, rt::Centre("(deleted)", 20)));
     EXPECT_TRUE(TextAt(17, 53, rt::Centre("(deleted)", 25)));
     EXPECT_TRUE(TextAt(8, 72, rt::FormatDate(kToday - 100)));
     EXPECT_TRUE(TextAt(14, 68, "SN-1"));
     EXPECT_TRUE(TextAt(19, 57, "Record last updated"));
     EXPECT_TRUE(TextAt(20, 64, rt::FormatDate(kToday)));
     EXPECT_TRUE(TextAt(21, 64, "10:30:15"));
     EXPECT_TRUE(TextAt(24, 7, "        45.00"));
     EXPECT_TRUE(TextAt(23, 48, "100"));
     EXPECT_EQ(G.OWNER_COUNT, 1);
   }).Keys({rt::kRejectKey});
  s.Start();
  RunInventoryBrowse(WithPicker(ShowItemsOMember(), &PickOwner));
  EXPECT_TRUE(s.done());
}

// Keys typed ahead in one burst are each acted on: the Enter before a
// typed name opens the change form of the highlighted item, and the name
// and the accept key go to that form.
TEST_F(BrowseTest, KeysTypedAheadAreNeverDropped) {
  AddLocation("Hall", 1);
  AddCover("Contents", 1);
  AddOwner("Ann", 1);
  AddItem({"Apple", 100, 1, 1, 1});
  AddItem({"Pear", 200, 1, 1, 1});
  Script s(term());
  s.Keys({rt::kEnter, 'Z', 'e', 'b', 'r', 'a', rt::kAcceptKey})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Pear"));
        EXPECT_TRUE(RowIs(2, "Zebra"));
      })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
}

// The highlighted item is gone from the file (deleted behind the browse's
// back): Del does nothing, Enter opens no form and rebuilds the page at the
// item file's current record, and the panel never shows another item's
// details for it.
TEST_F(BrowseTest, AHighlightedItemThatCannotBeReadOpensNoForm) {
  AddNumberedItems(18);
  ASSERT_TRUE(data::ITEM.GetAt(3).ok());  // Item 03
  data::ITE.SER_NO = "SN-3";
  ASSERT_TRUE(data::ITEM.Change().ok());
  auto no_form = [] {
    EXPECT_EQ(hinv::testing::DumpScreen().find("Item update"),
              std::string::npos);
  };
  Script s(term());
  s.Keys({rt::kPgDn, rt::kDown})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 03"));
        EXPECT_TRUE(BarOn(2, 0x1F));
        ASSERT_TRUE(data::ITEM.GetAt(4).ok());
        ASSERT_TRUE(data::ITEM.Delete().ok());
        // The item file's current record is Item 03, read last.
        ASSERT_TRUE(data::ITEM.GetAt(3).ok());
      })
      .Keys({rt::kDel})
      .Check([&] {
        no_form();
        EXPECT_TRUE(RowIs(2, "Item 04"));
        EXPECT_TRUE(TextAt(14, 68, std::string(12, ' ')));  // not "SN-3"
      })
      .Keys({rt::kEnter})
      .Check([&] {
        no_form();
        // Built at Item 03: too few items follow it, so the last page.
        EXPECT_TRUE(RowIs(1, "Item 02"));
        EXPECT_TRUE(RowIs(2, "Item 03"));
        EXPECT_TRUE(RowIs(3, "Item 05"));
        EXPECT_TRUE(RowIs(16, "Item 18"));
        EXPECT_TRUE(BarOn(2, 0x1F));
        EXPECT_TRUE(TextAt(14, 68, "SN-3"));
        // Only the user's own changes move the totals.
        EXPECT_TRUE(TextAt(24, 16, "       171.00"));
        EXPECT_TRUE(TextAt(24, 41, "       18"));
      })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
}

// The files opened again through an Env whose reads can be made to fail.
class BrowseReadFaultTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    rt::DataFile::SetEnv(&env_);
    for (rt::DataFile* f : data::AllFiles()) {
      f->Close();
      ASSERT_TRUE(f->Open().ok()) << f->path();
    }
  }
  void TearDown() override {
    BrowseTest::TearDown();
    rt::DataFile::SetEnv(nullptr);
  }
  hinv::testing::FailingReadEnv env_;
};

// A totals pass that cannot read the item file says why before the list
// is shown, instead of showing totals short of the items it missed.
TEST_F(BrowseReadFaultTest, ATotalsPassThatCannotReadSaysWhy) {
  AddNumberedItems(3);
  env_.FailRead("ITEM.DAT");
  Script s(term());
  s.Check([&] {
     const std::string screen = hinv::testing::DumpScreen();
     EXPECT_NE(screen.find("Input/output error"), std::string::npos);
     EXPECT_NE(screen.find("Press a key"), std::string::npos);
   })
      .Keys({rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 01"));
        EXPECT_TRUE(RowIs(3, "Item 03"));
        EXPECT_TRUE(TextAt(24, 41, "        0"));
      })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
}

// The files on a medium that cannot be written, opened for reading, with
// `items` numbered items.
class ReadOnlyInventoryTest : public BrowseTest {
 protected:
  void OpenReadOnly(int items) {
    for (rt::DataFile* f : data::AllFiles()) f->Close();
    rt::DataFile::SetEnv(&env_);
    rt::DataFile::SetDirectory("/mem");
    for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Create().ok());
    AddNumberedItems(items);
    rt::CloseAllFiles();
    env_.SetReadOnlyMedium(true);
    for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Open().ok());
    mutations_ = env_.mutations();
  }
  void TearDown() override {
    rt::CloseAllFiles();
    BrowseTest::TearDown();
    rt::DataFile::SetEnv(nullptr);
  }
  static bool Shown(const std::string& text) {
    return hinv::testing::DumpScreen().find(text) != std::string::npos;
  }

  hinv::testing::FaultEnv env_;
  uint64_t mutations_ = 0;
};

// Ins, Enter and Del on the list and Ins in the item's evidence are each
// refused with the one message; the list and its totals stay.
TEST_F(ReadOnlyInventoryTest, EveryChangeIsRefusedWithOneMessage) {
  OpenReadOnly(3);
  const std::string refusal = rt::ReadOnlyRefusal().text();
  Script s(term());
  for (int key : {rt::kIns, rt::kEnter, rt::kDel}) {
    s.Keys({key}).Check([&] { EXPECT_TRUE(Shown(refusal)) << key; });
    s.Keys({rt::kEnter}).Check([&] {
      EXPECT_FALSE(Shown(refusal));
      EXPECT_TRUE(RowIs(3, "Item 03"));
      EXPECT_TRUE(TextAt(24, 41, "        3"));
    });
  }
  s.Keys({rt::kEvidenceKey, rt::kIns}).Check([&] {
    EXPECT_TRUE(Shown("No evidence kept for this item"));
    EXPECT_TRUE(Shown(refusal));
  });
  s.Keys({rt::kEsc, rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  EXPECT_EQ(data::ITEM.Records(), 3u);
  EXPECT_EQ(env_.mutations(), mutations_);
}

// An empty list waits for a key to add the first item; here it says why
// that cannot be and the browse ends.
TEST_F(ReadOnlyInventoryTest, AnEmptyListSaysWhyInsteadOfOfferingAForm) {
  OpenReadOnly(0);
  Script s(term());
  s.Keys({rt::kEnter})
      .Check([&] { EXPECT_TRUE(Shown(rt::ReadOnlyRefusal().text())); })
      .Keys({rt::kEnter});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  EXPECT_EQ(env_.mutations(), mutations_);
}

// A page that cannot be read is told, and is not taken for an empty list:
// a key then reads the list again instead of opening the form for a first
// item.
TEST_F(BrowseReadFaultTest, APageThatCannotBeReadOffersNoFirstItem) {
  AddNumberedItems(3);
  env_.FailRead("ITEM.DAT", 2, 2);  // after the totals pass's one read
  Script s(term());
  s.Check([&] {
     const std::string screen = hinv::testing::DumpScreen();
     EXPECT_NE(screen.find("Input/output error"), std::string::npos) << screen;
   })
      .Keys({rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, ""));
        EXPECT_TRUE(TextAt(24, 41, "        3"));
      })
      .Keys({rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(RowIs(1, "Item 01")) << hinv::testing::DumpScreen();
        EXPECT_TRUE(RowIs(3, "Item 03"));
        EXPECT_EQ(data::ITEM.Records(), 3u);
      })
      .Keys({rt::kEsc, rt::kEsc, rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
}

}  // namespace
}  // namespace hinv::inv
