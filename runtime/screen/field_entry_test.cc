#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/base/values.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/window.h"
#include "tests/support/screen_test_util.h"

namespace hinv::rt {
namespace {

using hinv::testing::AttrAt;
using hinv::testing::TextAt;

class FieldEntryTest : public hinv::testing::ScreenTest {};

struct EditCase {
  const char* name;
  std::vector<int> keys;  // ending with Enter
  std::string expected;
  int bells;
};

TEST_F(FieldEntryTest, TextFieldEditing) {
  const EditCase cases[] = {
      {"first key replaces", {'H', 'a', 'l', 'l', kEnter}, "Hall", 0},
      {"end appends", {kEnd, 's', kEnter}, "Kitchens", 0},
      {"home inserts", {kHome, 'X', kEnter}, "XKitchen", 0},
      {"del under cursor", {kHome, kDel, kEnter}, "itchen", 0},
      {"backspace to the left",
       {kRight, kRight, kBackspace, kEnter},
       "Ktchen",
       0},
      {"ins toggles overwrite",
       {kHome, kIns, 'Z', kIns, 'Y', kEnter},
       "ZYitchen",
       0},
      {"left then right edits in place",
       {kRight, kLeft, 'A', kEnter},
       "AKitchen",
       0},
      {"backspace at start", {kHome, kBackspace, kEnter}, "Kitchen", 0},
      // A key that changes nothing keeps the field as it arrived: the next
      // typed character still replaces the whole text.
      {"left on arrival", {kLeft, kLeft, 'A', kEnter}, "A", 0},
      {"backspace on arrival", {kBackspace, 'P', 'R', 'N', kEnter}, "PRN", 0},
      {"key without a function on arrival", {kPgDn, kUp, 'B', kEnter}, "B", 0},
      {"full field refuses insert",
       {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '!', kEnter},
       "1234567890",
       1},
      {"full field end", {kEnd, 'a', 'b', 'c', 'd', kEnter}, "Kitchenabc", 1},
      {"untouched", {kEnter}, "Kitchen", 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    hinv::testing::ResetScreen();
    int bells = term().bells();
    std::string var = "Kitchen";
    Window w({5, 10, 5, 30, 0x1F});
    int f = w.AddText(2, 3, Picture::Text(10), Bind(var));
    EXPECT_TRUE(TextAt(6, 12, "Kitchen   "));
    Keys(c.keys);
    AcceptResult r = w.Accept();
    EXPECT_EQ(r.field, f);
    EXPECT_EQ(r.key, kEnter);
    EXPECT_FALSE(r.alerted);
    EXPECT_EQ(TrimRight(var), c.expected);
    EXPECT_TRUE(TextAt(6, 12, Cp437ToUtf8(Pad(c.expected, 10))));
    EXPECT_EQ(term().bells() - bells, c.bells);
    EXPECT_TRUE(term().script_empty());
  }
}

TEST_F(FieldEntryTest, TypedTextArrivesAsTypedKeys) {
  std::string var = "old";
  Window w({1, 1, 3, 20});
  w.AddText(1, 1, Picture::Text(8), Bind(var));
  TypeText("22/12/26");
  Keys({kEnter});
  w.Accept();
  EXPECT_EQ(var, "22/12/26");
}

TEST_F(FieldEntryTest, MoneyFieldParsesOnCompletionAndRefusesLetters) {
  int64_t pence = 15000;
  Window w({1, 1, 3, 20});
  w.AddNumber(1, 1, Picture::Money(10, 6), Bind(pence));
  EXPECT_TRUE(TextAt(1, 1, Cp437ToUtf8(Format(Picture::Money(10, 6), 15000))));
  int bells = term().bells();
  Keys({'2', 'x', '.', '5', kEnter});
  w.Accept();
  EXPECT_EQ(pence, 250);
  EXPECT_EQ(term().bells() - bells, 1);
  EXPECT_TRUE(TextAt(1, 1, Cp437ToUtf8(Format(Picture::Money(10, 6), 250))));
}

TEST_F(FieldEntryTest, ImpossibleDateIsRefusedAndInputStays) {
  int32_t day = 0;
  Window w({1, 1, 3, 20});
  std::vector<std::string> told;
  w.SetRefusalHandler([&](const std::string& why) { told.push_back(why); });
  w.Alert(kAcceptKey);
  w.AddNumber(1, 1, Picture::Date(), Bind(day));
  int bells = term().bells();
  Type("30/02/26");
  Keys({kEnter, kEsc, kAcceptKey});
  AcceptResult r = w.Accept();
  EXPECT_TRUE(r.alerted);
  EXPECT_EQ(r.key, kAcceptKey);
  EXPECT_EQ(term().bells() - bells, 2);  // Enter and Esc both refused
  EXPECT_EQ(told, std::vector<std::string>(2, "Not a valid date: dd/mm/yy"));
  EXPECT_EQ(day, 0);
  EXPECT_TRUE(TextAt(1, 1, "30/02/26"));
  // The caller refuses it too (the accept key): the text stays, the cursor
  // at its end, and Backspace and typing edit it.
  w.Refuse(1);
  EXPECT_EQ(term().bells() - bells, 3);
  EXPECT_EQ(told.size(), 3u);
  Keys({kBackspace, kBackspace, kBackspace, kBackspace, kBackspace});
  Type("03/26");
  Keys({kEnter});
  r = w.Accept();
  EXPECT_FALSE(r.alerted);
  EXPECT_EQ(day, DayNumber(30, 3, 2026));
}

// However a value came to be refused (by the picture, or by the caller
// through Edit()), the text stays and the cursor stands at its end.
TEST_F(FieldEntryTest, AfterARefusalTypingAndBackspaceEditAtTheEnd) {
  std::string name = "POL-001";
  Window w({1, 1, 3, 20});
  w.AddText(1, 1, Picture::Text(12), Bind(name));
  Keys({kEnter});
  w.Accept();
  w.Edit(1);  // a duplicate key, say
  Keys({kBackspace});
  Type("2");
  Keys({kEnter});
  w.Accept();
  EXPECT_EQ(TrimRight(name), "POL-002");
  EXPECT_TRUE(TextAt(1, 1, "POL-002"));
}

// A four-digit year is taken as typed: the text scrolls within the
// eight-character slot, and the date shows with two digits once taken.
TEST_F(FieldEntryTest, AFourDigitYearIsTakenAsTyped) {
  SetFakeClock(DayNumber(25, 12, 2026), 0);
  struct Case {
    const char* typed;
    int32_t day;  // 0: refused
  } cases[] = {{"02/03/1999", DayNumber(2, 3, 1999)},
               {"2/3/1999", DayNumber(2, 3, 1999)},
               {"31/12/2099", DayNumber(31, 12, 2099)},
               {"02/03/19", DayNumber(2, 3, 2019)},
               {"02/03/99", DayNumber(2, 3, 1999)},
               {"29/02/2000", DayNumber(29, 2, 2000)},
               {"29/02/1900", 0},
               {"1/1/1899", 0},
               {"02/03/199", 0},
               {"1/2/3/4", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    hinv::testing::ResetScreen();
    int32_t day = -1;
    Window w({1, 1, 3, 20});
    w.Alert(kRejectKey);
    w.AddNumber(1, 1, Picture::Date(), Bind(day));
    int bells = term().bells();
    Type(c.typed);
    Keys({kEnter, kRejectKey});
    AcceptResult r = w.Accept();
    if (c.day == 0) {
      EXPECT_TRUE(r.alerted);
      EXPECT_EQ(day, -1);
      EXPECT_EQ(term().bells() - bells, 1);
    } else {
      EXPECT_FALSE(r.alerted);
      EXPECT_EQ(day, c.day);
      EXPECT_EQ(term().bells(), bells);
      EXPECT_TRUE(TextAt(1, 1, Cp437ToUtf8(Format(Picture::Date(), c.day))));
      w.Accept();  // takes the reject key left over
    }
  }
  // While the year is typed the slot shows the text's end.
  int32_t day = 0;
  Window w({1, 1, 3, 20});
  w.Alert(kRejectKey);
  w.AddNumber(1, 1, Picture::Date(), Bind(day));
  Type("02/03/1999");
  Keys({kRejectKey});
  w.Accept();
  EXPECT_TRUE(TextAt(1, 1, "/03/1999"));
  EXPECT_EQ(screen().cursor_col(), 8);
  SetFakeClock(0, 0);
}

// An alerted key leaves the field as it stands; when the caller selects the
// field again, input goes on where it stood, so text the caller types for
// the key lands at the cursor. On arrival the first such text still
// replaces the field. A key without a function changes nothing.
TEST_F(FieldEntryTest, KeysTypedForAnAlertedKeyLandAtTheCursor) {
  struct Case {
    const char* name;
    std::vector<int> before;  // keys before the alerted key
    int alerted;
    std::string typed;  // what the caller types for it
    std::vector<int> after;
    std::string expected;
  } cases[] = {
      {"date key after typing",
       {'S', 'h', 'e', 'd', ' '},
       kDateKey,
       "25/12/26",
       {},
       "Shed 25/12/26"},
      {"date key on arrival", {}, kDateKey, "25/12/26", {}, "25/12/26"},
      {"in the middle", {kHome, kRight}, kTimeKey, "10:00", {}, "K10:00itchen"},
      {"no function: nothing changes",
       {kEnd},
       kCalendarKey,
       "",
       {'s'},
       "Kitchens"},
      {"no function on arrival: the next key still replaces",
       {},
       kCalendarKey,
       "",
       {'H', 'a', 'l', 'l'},
       "Hall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hinv::testing::ResetScreen();
    std::string var = "Kitchen";
    Window w({1, 1, 3, 30});
    w.AlertAll({kDateKey, kTimeKey, kCalendarKey});
    w.AddText(1, 1, Picture::Text(20), Bind(var));
    Keys(c.before);
    Keys({c.alerted});
    AcceptResult r = w.Accept();
    ASSERT_TRUE(r.alerted);
    TypeText(c.typed);
    Keys(c.after);
    Keys({kEnter});
    w.Select(1);
    r = w.Accept();
    EXPECT_FALSE(r.alerted);
    EXPECT_EQ(TrimRight(var), c.expected);
  }
}

// A headless terminal that notes the cursor's shape as each key is read.
class ShapeTerminal : public HeadlessTerminal {
 public:
  int ReadKey(bool wait) override {
    int key = HeadlessTerminal::ReadKey(wait);
    if (key != 0) shapes.push_back(screen().cursor_shape());
    return key;
  }
  std::vector<Screen::CursorShape> shapes;
};

// Every window starts in insert mode, whatever the one before was left in;
// the cursor is a block while overwriting and a line while inserting.
TEST_F(FieldEntryTest, EveryWindowStartsInInsertModeAndTheCursorShowsIt) {
  using Shape = Screen::CursorShape;
  auto owned = std::make_unique<ShapeTerminal>();
  ShapeTerminal& t = *owned;
  SetTerminal(std::move(owned));
  std::string var = "abc";
  {
    Window w({1, 1, 3, 30});
    w.AddText(1, 1, Picture::Text(10), Bind(var));
    t.Push({kHome, kIns, 'X', kEnter});
    w.Accept();
    EXPECT_EQ(var, "Xbc       ");
    EXPECT_EQ(t.shapes, (std::vector<Shape>{Shape::kLine, Shape::kLine,
                                            Shape::kBlock, Shape::kBlock}));
    EXPECT_EQ(screen().cursor_shape(), Shape::kLine)
        << "a line again once input leaves the field";
  }
  t.shapes.clear();
  {
    Window w({1, 1, 3, 30});
    w.AddText(1, 1, Picture::Text(10), Bind(var));
    t.Push({kHome, 'Y', kEnter});
    w.Accept();
    EXPECT_EQ(var, "YXbc      ");  // inserted: the new window inserts
    EXPECT_EQ(t.shapes, std::vector<Shape>(3, Shape::kLine));
  }
}

// A date shown with a two-digit year may not read back as the same day; an
// untouched field keeps the stored day number.
TEST_F(FieldEntryTest, UntouchedDateKeepsItsStoredDay) {
  const int32_t stored = DayNumber(1, 6, 1930);
  int64_t reread = 0;
  ASSERT_TRUE(Parse(Picture::Date(), Format(Picture::Date(), stored), &reread));
  ASSERT_NE(reread, stored);
  int32_t a = stored, b = stored;
  Window w({1, 1, 3, 20});
  w.AddNumber(1, 1, Picture::Date(), Bind(a));
  w.AddNumber(2, 1, Picture::Date(), Bind(b));
  Keys({kEnter});
  w.Accept();
  w.TakeAll();
  EXPECT_EQ(a, stored);
  EXPECT_EQ(b, stored);
  // Typing the same text makes it a typed date.
  TypeText(Format(Picture::Date(), stored));
  Keys({kEnter});
  w.Accept();
  EXPECT_EQ(b, reread);
}

TEST_F(FieldEntryTest, AlertedKeyCompletesNothing) {
  std::string a = "one", b = "two";
  Window w({1, 1, 5, 20});
  w.AlertAll({kAcceptKey, kRejectKey});
  w.AddText(1, 1, Picture::Text(5), Bind(a));
  w.AddText(2, 1, Picture::Text(5), Bind(b));
  Keys({'x', 'y', kRejectKey});
  AcceptResult r = w.Accept();
  EXPECT_TRUE(r.alerted);
  EXPECT_EQ(r.field, 1);
  EXPECT_EQ(r.key, kRejectKey);
  EXPECT_EQ(LastKey(), kRejectKey);
  EXPECT_EQ(w.current(), 1);
  EXPECT_EQ(a, "one");
  w.TakeAll();
  EXPECT_EQ(TrimRight(a), "xy");
  w.Display();
  EXPECT_TRUE(TextAt(1, 1, "xy   "));
}

TEST_F(FieldEntryTest, EnterEscAndStopsMoveBetweenFields) {
  std::string a, b;
  Window w({1, 1, 5, 20});
  int stop = w.AddStop();
  int fa = w.AddText(1, 1, Picture::Text(5), Bind(a));
  int fb = w.AddText(2, 1, Picture::Text(5), Bind(b));
  struct Step {
    std::vector<int> keys;
    int field, key, current_after;
  } steps[] = {
      {{}, stop, 0, fa},  // a stop completes at once, key 0 first
      {{kEnter}, fa, kEnter, fb},
      {{kTab}, fb, kTab, fb},  // the last field keeps input
      {{kEsc}, fb, kEsc, fa},
      {{kEsc}, fa, kEsc, stop},
      {{}, stop, kEsc, stop},  // Esc arriving at field 1 stays there
  };
  for (const Step& s : steps) {
    Keys(s.keys);
    AcceptResult r = w.Accept();
    EXPECT_EQ(r.field, s.field);
    EXPECT_EQ(r.key, s.key);
    EXPECT_EQ(w.current(), s.current_after);
  }
  w.Select(fb);
  EXPECT_EQ(w.current(), fb);
}

TEST_F(FieldEntryTest, SelectBeforeTheFirstAcceptArrivesWithNoKey) {
  SetLastKey(kEsc);  // the key that opened the window, say
  Window w({1, 1, 5, 20});
  w.AddStop();
  w.AddStop();
  w.Select(1);
  AcceptResult r = w.Accept();
  EXPECT_EQ(r.key, 0);
  EXPECT_EQ(w.current(), 2);
  Keys({});
  w.Select(1);  // now the last key (0) brings input back
  EXPECT_EQ(w.Accept().key, 0);
}

TEST_F(FieldEntryTest, ConfirmStopTakesOneKey) {
  Window w({1, 1, 5, 20});
  w.AddStop();
  int confirm = w.AddConfirm();
  w.Select(confirm);
  Keys({'q'});
  AcceptResult r = w.Accept();
  EXPECT_EQ(r.field, confirm);
  EXPECT_EQ(r.key, 'q');
  EXPECT_EQ(w.current(), confirm);
}

TEST_F(FieldEntryTest, ListBarMovesItselfAndEndsAtItsEdges) {
  Window w({1, 1, 12, 30, 0x1F});
  w.AddStop();
  int list = w.AddList(3, 2, 7, 25);
  w.Select(list);
  struct Case {
    std::vector<int> keys;
    int key, bar;
  } cases[] = {
      {{kDown, kDown, kDown, 'K'}, 'K', 4},
      {{kUp, kUp, kUp, kUp}, kUp, 1},  // top edge
      {{kPgDn}, kPgDn, 1},
      {{kDown, kDown, kDown, kDown, kDown, kDown, kDown}, kDown, 7},
      {{kRight}, kRight, 7},  // a one-column list ends
  };
  for (const Case& c : cases) {
    Keys(c.keys);
    AcceptResult r = w.Accept();
    EXPECT_EQ(r.field, list);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(w.bar(), c.bar);
    EXPECT_EQ(w.current(), list);
    EXPECT_TRUE(AttrAt(2 + c.bar, 2, 0x30, 25));
  }
  EXPECT_TRUE(AttrAt(3, 2, 0x1F, 25));
  w.SetBarAttr(0x70);
  w.SetBar(list, 2);
  EXPECT_TRUE(AttrAt(4, 2, 0x70, 25));
  EXPECT_TRUE(AttrAt(9, 2, 0x1F, 25));
  Keys({kEsc});
  EXPECT_EQ(w.Accept().key, kEsc);
  EXPECT_EQ(w.current(), 1);
}

// A 6 x 7 grid as the calendar uses it: cells numbered down each column.
TEST_F(FieldEntryTest, GridBarMovesOverColumns) {
  Window w({1, 1, 15, 30, 0x0E});
  int grid = w.AddList(5, 3, 6, 2, 7, 4);
  w.AlertAll({kEnter, kEsc});
  w.SetBar(grid, 1);
  Keys({kRight, kRight, kDown, kEnter});
  AcceptResult r = w.Accept();
  EXPECT_TRUE(r.alerted);
  EXPECT_EQ(w.bar(), 14);  // column 3, week row 2
  EXPECT_TRUE(AttrAt(6, 11, 0x30, 2));
  EXPECT_TRUE(AttrAt(5, 3, 0x0E, 2));
  Keys({kLeft, kLeft, kLeft});
  r = w.Accept();
  EXPECT_FALSE(r.alerted);
  EXPECT_EQ(r.key, kLeft);
  EXPECT_EQ(w.bar(), 2);
  w.SetBar(grid, 42);
  Keys({kRight});
  EXPECT_EQ(w.Accept().key, kRight);
  EXPECT_EQ(w.bar(), 42);
}

class MenuTest : public FieldEntryTest {
 protected:
  // Part of the main menu's layout: two columns either side of column 41.
  std::vector<MenuItem> Items() {
    return {{7, 15, "Insurance type"}, {7, 46, "1. Inventory"},
            {9, 19, "Owner"},          {9, 49, "2. Ownership"},
            {13, 16, "Description"},   {24, 13, "Policies"},
            {24, 22, "Insurers"},      {21, 59, "Quit"}};
  }
};

TEST_F(MenuTest, HighlightMovesAndEnterChooses) {
  Window w({1, 1, 25, 80, 0x02});
  int menu = w.AddMenu(Items(), "main");
  w.SetMenuColumns(menu, true);
  EXPECT_TRUE(AttrAt(7, 15, 0x30, 14));
  EXPECT_TRUE(AttrAt(7, 46, 0x02, 12));
  struct Case {
    std::vector<int> keys;
    int choice;
  } cases[] = {
      {{kDown}, 2},
      {{kUp, kUp}, 8},  // wraps to the last item
      {{kDown}, 1},     // and back to the first
      {{kRight}, 2},    // nearest by row in the other column
      {{kLeft}, 1},
      {{kEnd, kLeft}, 6},  // Quit row 21: Policies row 24
      {{kHome, kDown, kDown, kDown, kDown, kRight}, 4},  // Description
      {{kEnd, kRight}, 6},              // Right from the right column
      {{kDown, kRight}, 8},             // Insurers goes right to Quit
      {{'x', kHome}, 1},                // other keys do nothing
      {{kDown, kTab, kIns, kPgDn}, 2},  // Tab included: only Enter runs
  };
  for (const Case& c : cases) {
    std::vector<int> keys = c.keys;
    keys.push_back(kEnter);
    Keys(keys);
    AcceptResult r = w.Accept();
    EXPECT_EQ(r.field, menu);
    EXPECT_EQ(r.key, kEnter);
    EXPECT_EQ(w.choice(menu), c.choice);
    const MenuItem it = Items()[c.choice - 1];
    EXPECT_TRUE(AttrAt(it.row, it.col, 0x30, it.text.size()));
  }
  Keys({kEsc});
  EXPECT_EQ(w.Accept().key, kEsc);
}

TEST_F(MenuTest, ItemOrderWithoutColumns) {
  Window w({1, 1, 25, 80, 0x02});
  int menu = w.AddMenu(Items());
  Keys({kRight, kRight, kLeft, kEnter});
  w.Accept();
  EXPECT_EQ(w.choice(menu), 2);
  w.SetChoice(menu, 5);
  EXPECT_TRUE(AttrAt(13, 16, 0x30, 11));
  EXPECT_TRUE(AttrAt(7, 46, 0x02, 12));
}

TEST_F(FieldEntryTest, F1OpensHelpAndInputGoesOn) {
  SetHelpFile("/nonexistent/HINV_1.HLP");
  std::string var = "abc";
  Window w({3, 3, 3, 20, 0x1F});
  w.AddText(1, 1, Picture::Text(5), Bind(var), "ROOM");
  std::string shown;
  Keys({kF1});
  term().OnExhausted([&] {
    shown = screen().RowText(11) + screen().RowText(12);
    term().Push({kEsc, 'z', kEnter});
  });
  AcceptResult r = w.Accept();
  EXPECT_NE(shown.find("No help"), std::string::npos) << shown;
  EXPECT_EQ(r.key, kEnter);
  EXPECT_EQ(TrimRight(var), "z");
  EXPECT_TRUE(TextAt(11, 20, "     "));  // the help window is gone
  SetHelpFile("HINV_1.HLP");
}

}  // namespace
}  // namespace hinv::rt
