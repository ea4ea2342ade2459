/*
 * Plays scripted keys into the main menu and checks the screens it shows, the items it runs and
 * the global action. The fixture swaps the item procedures for a recorder, so choosing an item
 * only notes its number and the action at that moment. MAIN runs until the script makes it leave,
 * so a script has to end with a key that quits. Screens are then read from the list of waits,
 * where entry n is what stood there after n keys.
 */
#include "app/main_menu.h"

#include "app/shell_testing.h"
#include "app/startup.h"
#include "inventory/procedures.h"
#include "reference/procedures.h"
#include "reports/procedures.h"
#include "runtime/screen/keys.h"

namespace hinv::app::testing {
namespace {

using rt::kDown;
using rt::kEnd;
using rt::kEnter;
using rt::kEsc;
using rt::kHome;
using rt::kLeft;
using rt::kRight;
using rt::kUp;

class MainMenuTest : public ShellTest {
 protected:
  // Frames are cleared after the files are opened, so that the list starts empty for the test. The
  // recorder captures this fixture, which therefore has to outlive every MAIN call that uses it.
  void SetUp() override {
    ShellTest::SetUp();
    G_OPENFILES();
    term_->frames.clear();
    SetMainMenuRunner([this](int item) {
      ran_.push_back(item);
      action_seen_.push_back(data::G.ACTION);
    });
  }

  // The item shown in the highlight colour, 0 when none or several.
  static int Highlighted(const rt::Screen& s) {
    int found = 0;
    for (int i = 0; i < kMainMenuItems; ++i) {
      const MainMenuItem& item = MainMenuItems()[i];
      // 0x30 is the attribute the highlighted item is drawn in; the first cell of the text is
      // enough to tell. A second match gives 0, so a test expecting an item number also fails when
      // two items are lit.
      if (s.Attr(item.row, item.col) != 0x30) continue;
      if (found != 0) return 0;
      found = i + 1;
    }
    return found;
  }

  std::vector<int> ran_;
  // Entry n belongs to entry n of ran_, as the recorder appends to both.
  std::vector<int> action_seen_;
};

TEST_F(MainMenuTest, ScreenLayout) {
  Keys({kEsc});
  MAIN();
  ASSERT_EQ(term_->waits.size(), 1u);
  const rt::Screen& s = term_->waits[0];

  // Top border with its three slots, yellow; date, title and time.
  EXPECT_EQ(TextAt(s, 1, 1, 2), "╔═");
  EXPECT_EQ(TextAt(s, 1, 8, 9), "╡F1 Help╞");
  EXPECT_EQ(TextAt(s, 1, 33, 17), "╡" + data::G.VERSION.substr(0, 15) + "╞");
  EXPECT_EQ(TextAt(s, 1, 65, 10), "╡ESC Quit╞");
  // Files that can be written: no word between the version and ESC Quit.
  EXPECT_EQ(TextAt(s, 1, 50, 15), "═══════════════");
  EXPECT_EQ(TextAt(s, 1, 80, 1), "╗");
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(s.Attr(1, col), 0x0E) << col;
  EXPECT_EQ(TextAt(s, 2, 4, 8), "22/12/26");
  EXPECT_EQ(s.Attr(2, 4), 0x02);
  EXPECT_EQ(TextAt(s, 2, 71, 8), "13:14:15");
  EXPECT_EQ(TextAt(s, 2, 24, 9), "Inventory");
  EXPECT_EQ(TextAt(s, 2, 50, 10), "Management");
  EXPECT_EQ(s.Attr(2, 24), 0x0F);
  EXPECT_EQ(s.Attr(2, 50), 0x0F);

  // Lines: separators, the divider and the bottom border.
  EXPECT_EQ(TextAt(s, 2, 1, 1), "║");
  EXPECT_EQ(TextAt(s, 3, 1, 1), "╟");
  EXPECT_EQ(TextAt(s, 3, 40, 3), "─┬─");
  EXPECT_EQ(TextAt(s, 3, 80, 1), "╢");
  for (int row : {5, 15, 17}) {
    EXPECT_EQ(TextAt(s, row, 1, 1), "╟") << row;
    EXPECT_EQ(TextAt(s, row, 40, 3), "─┼─") << row;
    EXPECT_EQ(TextAt(s, row, 80, 1), "╢") << row;
  }
  for (int row : {4, 6, 10, 16, 24}) {
    EXPECT_EQ(TextAt(s, row, 1, 1), "║") << row;
    EXPECT_EQ(TextAt(s, row, 41, 1), "│") << row;
    EXPECT_EQ(TextAt(s, row, 80, 1), "║") << row;
  }
  EXPECT_EQ(TextAt(s, 25, 1, 2), "╚═");
  EXPECT_EQ(TextAt(s, 25, 40, 3), "═╧═");
  EXPECT_EQ(TextAt(s, 25, 80, 1), "╝");
  EXPECT_EQ(s.Attr(25, 41), 0x0E);
  EXPECT_EQ(s.Attr(10, 41), 0x0E);

  // Quarter titles.
  const struct {
    int row, col;
    const char* text;
  } titles[] = {{4, 12, "Inventory Category"},
                {4, 58, "Reports"},
                {16, 13, "File Maintenance"},
                {16, 51, "Configuration Control"}};
  for (const auto& t : titles) {
    EXPECT_EQ(TextAt(s, t.row, t.col, std::string(t.text).size()), t.text);
    EXPECT_EQ(s.Attr(t.row, t.col), 0x0C) << t.text;
  }

  // The items, the first highlighted.
  for (int i = 0; i < kMainMenuItems; ++i) {
    const MainMenuItem& item = MainMenuItems()[i];
    const std::string text = item.text;
    EXPECT_EQ(TextAt(s, item.row, item.col, text.size()), text);
    EXPECT_EQ(s.Attr(item.row, item.col), i == 0 ? 0x30 : 0x02) << text;
  }
}

// The items as the menu screen lays them out (columns 2 to 79 of each row
// holding items, "|" for the divider), and the procedure each one runs.
TEST_F(MainMenuTest, ItemsAndTheirProcedures) {
  Keys({kEsc});
  MAIN();
  ASSERT_EQ(term_->waits.size(), 1u);
  const rt::Screen& s = term_->waits[0];
  const struct {
    int row;
    const char* text;
  } rows[] = {
      // clang-format off
      {7, "             Insurance type            |    1. Inventory by Insurance Type    "},
      {9, "                 Owner                 |       2. Inventory by Ownership      "},
      {11, "                Location               |       3. Inventory by Location       "},
      {13, "              Description              |           4. Full Inventory          "},
      {14, "                                       |     5. Items with Serial Numbers     "},
      {18, "            Insurance types            |                                      "},
      {19, "                                       |             Report Device            "},
      {20, "                 Owners                |                                      "},
      {21, "                                       |                 Quit                 "},
      {22, "               Locations               |                                      "},
      {24, "           Policies Insurers           |                                      "},
      // clang-format on
  };
  for (const auto& r : rows) {
    // Columns 2 to 40 make 39 characters and 42 to 79 make 38; the divider itself is left out and
    // replaced by the bar.
    const std::string left = TextAt(s, r.row, 2, 39);
    const std::string right = TextAt(s, r.row, 42, 38);
    EXPECT_EQ(left + "|" + right, r.text) << "row " << r.row;
  }
  const struct {
    const char* text;
    void (*run)();
  } procedures[] = {
      {"Insurance type", &inv::MAIN_ITEMS_I},
      {"1. Inventory by Insurance Type", &rpt::RPT_INV_I},
      {"Owner", &inv::SHOW_ITEMS_O},
      {"2. Inventory by Ownership", &rpt::RPT_OWN},
      {"Location", &inv::ITEMS_IN_RNO},
      {"3. Inventory by Location", &rpt::RPT_LOC},
      {"Description", &inv::MAIN_ITEMS},
      {"4. Full Inventory", &rpt::RPT_FULL},
      {"5. Items with Serial Numbers", &rpt::PRINT_SER},
      {"Insurance types", &ref::UPDATE_INS},
      {"Report Device", &rpt::REP_DEV},
      {"Owners", &ref::UPDATE_OWNER},
      {"Quit", nullptr},
      {"Locations", &ref::UPDATE_ROOM},
      {"Policies", &ref::UPDATE_POL},
      {"Insurers", &ref::UPDATE_INSUR},
  };
  // Equal sizes, together with exactly one match for each text below, leave no menu item
  // unchecked.
  EXPECT_EQ(std::size(procedures), size_t{kMainMenuItems});
  for (const auto& p : procedures) {
    int found = 0;
    for (int i = 0; i < kMainMenuItems; ++i) {
      if (std::string(MainMenuItems()[i].text) != p.text) continue;
      ++found;
      EXPECT_EQ(MainMenuItems()[i].run, p.run) << p.text;
    }
    EXPECT_EQ(found, 1) << p.text;
  }
}

// Up and Down step through the item numbers and wrap between 1 and 16, while Left and Right cross
// the divider to a nearby row. Eight times Down gives item 9 on row 14, which has nothing to its
// left, and Left lands on item 7 on row 13.
TEST_F(MainMenuTest, CursorKeysMoveTheHighlight) {
  const struct {
    std::vector<int> keys;
    int item;
  } cases[] = {
      {{}, 1},
      {{kDown}, 2},
      {{kDown, kDown, kDown}, 4},
      {{kUp}, 16},
      {{kEnd}, 16},
      {{kEnd, kDown}, 1},
      {{kDown, kDown, kHome}, 1},
      {{kRight}, 2},
      {{kRight, kLeft}, 1},
      {{kDown, kDown, kRight}, 4},
      {{kEnd, kUp, kUp, kUp, kUp, kUp, kUp, kRight}, 11},  // 10 -> 11
      {{kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kLeft}, 7},
      {{kEnd, kLeft}, 13},  // 16 on row 24 -> Quit on row 21
  };
  for (const auto& c : cases) {
    ran_.clear();
    term_->waits.clear();
    std::vector<int> keys = c.keys;
    keys.push_back(kEsc);
    Keys(keys);
    MAIN();
    ASSERT_FALSE(term_->waits.empty());
    // The last wait is the screen before Esc was read, so it shows the effect of all the keys in
    // the case.
    EXPECT_EQ(Highlighted(term_->waits.back()), c.item)
        << "after " << c.keys.size() << " keys";
    EXPECT_TRUE(term_->script_empty());
  }
}

// Starts from another action to show that RunItem sets it before the item runs. Down twice reaches
// item 3, Enter runs it twice without a move between, and one more Down gives item 4, which only
// works if the highlight survives the return.
TEST_F(MainMenuTest, EnterRunsTheItemAndKeepsItHighlighted) {
  data::G.ACTION = data::kPick;
  Keys({kDown, kDown, kEnter, kEnter, kDown, kEnter, kEsc});
  MAIN();
  EXPECT_EQ(ran_, (std::vector<int>{3, 3, 4}));
  EXPECT_EQ(action_seen_, (std::vector<int>{0, 0, 0}));
  ASSERT_EQ(term_->waits.size(), 7u);
  EXPECT_EQ(Highlighted(term_->waits[3]), 3);  // after the first run
  EXPECT_EQ(Highlighted(term_->waits[6]), 4);
}

TEST_F(MainMenuTest, DateAndTimeAreRefreshedWhenAnItemReturns) {
  // Replaces the recorder with a runner that moves the clock while the item runs. The time counts
  // hundredths of a second: 9 * 360000 is 9 hours.
  SetMainMenuRunner(
      [](int) { rt::SetFakeClock(rt::DayNumber(23, 12, 2026), 9 * 360000); });
  Keys({kEnter, kEsc});
  MAIN();
  ASSERT_EQ(term_->waits.size(), 2u);
  EXPECT_EQ(TextAt(term_->waits[0], 2, 71, 8), "13:14:15");
  EXPECT_EQ(TextAt(term_->waits[1], 2, 4, 8), "23/12/26");
  EXPECT_EQ(TextAt(term_->waits[1], 2, 71, 8), "09:00:00");
}

// For Quit, End goes to item 16 and Left to item 13; Enter there has to leave MAIN without calling
// the runner, which is why ran_ must stay empty in this case too.
TEST_F(MainMenuTest, WaysOut) {
  const struct {
    const char* name;
    std::vector<int> keys;
  } cases[] = {
      {"Esc", {kDown, kEsc}},
      {"reject key", {kDown, kDown, rt::kRejectKey}},
      {"Quit", {kEnd, kLeft, kEnter}},
  };
  for (const auto& c : cases) {
    ran_.clear();
    Keys(c.keys);
    MAIN();
    EXPECT_TRUE(ran_.empty()) << c.name;
    EXPECT_TRUE(term_->script_empty()) << c.name;
  }
}

// The accept key neither leaves nor runs anything: item 2 is still highlighted afterwards, and the
// Enter that follows runs it once.
TEST_F(MainMenuTest, AcceptKeyShowsTheMenuAgain) {
  Keys({kDown, rt::kAcceptKey, kEnter, kEsc});
  MAIN();
  EXPECT_EQ(ran_, std::vector<int>{2});
}

TEST_F(MainMenuTest, StatisticsKeyOpensTheWindowAndKeepsAction) {
  data::G.ACTION = data::kLookUp;
  Keys({kDown, kDown, rt::kStatisticsKey, rt::kRejectKey, kEnter, kEsc});
  MAIN();
  ASSERT_EQ(term_->waits.size(), 6u);
  // Wait 3 follows the third key, the statistics key, and so shows the open window; the reject key
  // closes only that window, and wait 4 is the menu again.
  const rt::Screen& stats = term_->waits[3];
  bool shown = false;
  for (int row = 1; row <= 25; ++row) {
    shown |= stats.RowText(row).find("Statistics") != std::string::npos;
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(Highlighted(term_->waits[4]), 3);
  EXPECT_EQ(ran_, std::vector<int>{3});
  // A second session is needed because the Enter above went through RunItem, which overwrites
  // G.ACTION. With no item run, the value set here has to come back unchanged.
  Keys({rt::kStatisticsKey, rt::kRejectKey, kEsc});
  data::G.ACTION = data::kLookUp;
  MAIN();
  EXPECT_EQ(data::G.ACTION, data::kLookUp);
}

}  // namespace
}  // namespace hinv::app::testing

namespace hinv::app::testing {
namespace {

// The claim key: shown in the bottom border as F1 Help is in the top one,
// every item where it was; it opens the claim form over the menu, and the
// menu carries on with the same item highlighted once it closes.
TEST_F(MainMenuTest, ClaimKeyOpensTheClaimForm) {
  // Down makes item 2 the current one, so a return to the default item 1 would show. Wait 2 is the
  // open form and wait 3 the menu after the reject key has closed it.
  Keys({rt::kDown, rt::kClaimKey, rt::kRejectKey, rt::kEsc});
  MAIN();
  ASSERT_EQ(term_->waits.size(), 4u);
  const rt::Screen& menu = term_->waits[0];
  EXPECT_EQ(TextAt(menu, 25, 1, 1), "╚");
  EXPECT_EQ(TextAt(menu, 25, 8, 10), "╡F6 Claim╞");
  EXPECT_EQ(TextAt(menu, 25, 40, 3), "═╧═");
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(menu.Attr(25, col), 0x0E);
  bool form = false;
  for (int row = 1; row <= 25; ++row) {
    form |= term_->waits[2].RowText(row).find("Date of loss :") !=
            std::string::npos;
  }
  EXPECT_TRUE(form);
  EXPECT_EQ(Highlighted(term_->waits[3]), 2);
  // The claim form is called directly by MAIN, not through the runner, so nothing is recorded.
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(data::G.ACTION, 0);
}

}  // namespace
}  // namespace hinv::app::testing
