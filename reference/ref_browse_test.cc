/*
 * Drives the reference browses with scripted keys and checks what they show, what they leave in
 * the files and what G.ACTION holds afterwards. A test fills the files, hands Drive a browse with
 * its first keys, and lists steps; each step looks at the screen and returns the keys to go on
 * with. Derived fixtures add a longer room list, reads that fail on demand, or a medium that
 * cannot be written. Files and record buffers are globals, so a record left current or a value
 * left in a buffer can decide where a look-up opens.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reference/browse.h"
#include "reference/form.h"
#include "reference/list_keys.h"
#include "reference/procedures.h"
#include "reference/test_fixture.h"
#include "runtime/base/picture.h"
#include "runtime/screen/keyboard.h"
#include "runtime/storage/data_file.h"
#include "tests/support/failing_read_env.h"
#include "tests/support/fault_env.h"
#include "tests/support/integrity.h"

namespace hinv::ref {
namespace {

using data::G;
using data::LOC;
using data::LOCATION;
using testing::DumpScreen;
using testing::ReferenceTest;
using testing::Seq;

// Helpers that read the room browse off the screen. They work on the top window, so they describe
// the list only while no form or refusal lies over it.
class BrowseTest : public ReferenceTest {
 protected:
  // The text of list row k of UPDATE_ROOM (25 characters from column 2).
  static std::string RoomRow(int k) {
    // List row 1 is window row 5, under the locator in row 4, and the seven rows end at row 11.
    return rt::TrimRight(rt::screen().Text(Row(4 + k), Col(2), 25));
  }
  // Looks at the first cell of the row only; the full width of the bar is checked in
  // EveryBrowseHasItsWindow.
  static bool BarOn(int k) {
    return rt::screen().Attr(Row(4 + k), Col(2)) == rt::TopWindow()->bar_attr();
  }
  static std::string Page() {
    std::string s;
    // Each of the seven rows adds its bar even when blank, so two rooms read as "Hall|Kitchen"
    // followed by six bars. A comparison therefore also proves that the remaining rows are empty.
    for (int k = 1; k <= 7; ++k) s += RoomRow(k) + "|";
    return s;
  }
  void AddRooms(const std::vector<std::string>& names) {
    // Numbers follow the order of the arguments, from 1, whatever the alphabetical order.
    int id = 1;
    for (const std::string& n : names) AddLocation(n, id++);
  }
  // Reads the record into the shared LOC buffer, so whatever was there is overwritten.
  uint8_t IdOf(const std::string& name) {
    LOC.ROOM = name;
    EXPECT_TRUE(LOCATION.Get(LOC.ROOM_KEY).ok()) << name;
    return LOC.ROOM_NO;
  }
};

// One browse with the file it works on and the place where its add form shows its message.
struct Member {
  const char* name;
  void (*browse)();
  rt::DataFile* file;
  int message_col;  // of its form
};

const Member kMembers[] = {
    {"UPDATE_ROOM", UPDATE_ROOM, &data::LOCATION, 5},
    {"UPDATE_OWNER", UPDATE_OWNER, &data::OWNERS, 6},
    {"UPDATE_INS", UPDATE_INS, &data::COVER, 3},
    {"UPDATE_INSUR", UPDATE_INSUR, &data::INSURERS, 16},
    {"UPDATE_POL", UPDATE_POL, &data::POLICIES, 14},
};

TEST_F(BrowseTest, EmptyFileOpensTheAddFormAtOnceInEveryMode) {
  for (const Member& m : kMembers) {
    // 0 maintains the file, 4 is look-up and 99 is pick; an empty file is treated alike in all
    // three.
    for (uint8_t mode : {0, 4, 99}) {
      G.ACTION = mode;
      Drive(m.browse, {}, {[&] {
              EXPECT_TRUE(InWindow(2, m.message_col, CentreMessage(G.MSG_ADD)))
                  << m.name << " " << int(mode);
              // Rejecting the form ends the browse too, since there is no list to go back to.
              // Nothing was chosen, so the mode must come back as it went in.
              return Seq()(rt::kRejectKey);
            }});
      EXPECT_EQ(G.ACTION, mode) << m.name;
      EXPECT_EQ(m.file->Records(), 0u) << m.name;
    }
  }
}

TEST_F(BrowseTest, AddsChangesAndDeletes) {
  // The file is empty, so the first name goes straight into the add form without Ins; the second
  // needs Ins because the list is showing by then.
  Drive(UPDATE_ROOM, Seq()("Kitchen")(rt::kEnter)(rt::kIns)("Hall")(rt::kEnter),
        {[&] {
           // Hall was added last but sorts first, and the bar follows the new record to row 1.
           EXPECT_EQ(Page(), "Hall|Kitchen||||||");
           EXPECT_TRUE(BarOn(1));
           EXPECT_TRUE(InWindow(2, 2, "INS:add DELete ENT:change"));
           return Seq()(rt::kDown)(rt::kEnter);
         },
         [&] {
           EXPECT_TRUE(InWindow(2, 5, CentreMessage(G.MSG_CHANGE)));
           EXPECT_TRUE(InWindow(3, 12, "Kitchen"));
           // Kitchen was the first record added, so it has number 1, right-aligned in three
           // columns.
           EXPECT_TRUE(InWindow(4, 25, "  1"));
           return Seq()("Attic")(rt::kEnter);
         },
         [&] {
           // The new name moves the record from row 2 to row 1, and the bar goes with it.
           EXPECT_EQ(Page(), "Attic|Hall||||||");
           EXPECT_TRUE(BarOn(1));
           return Seq()(rt::kDown)(rt::kDel);
         },
         [&] {
           EXPECT_TRUE(InWindow(2, 5, CentreMessage(G.MSG_DELETE)));
           EXPECT_TRUE(InWindow(3, 12, "Hall"));
           return Seq()(rt::kEnter);
         },
         [&] {
           EXPECT_EQ(Page(), "Attic|||||||");
           return Seq()(rt::kEsc);
         }});
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(Names(LOCATION, LOC.ROOM_KEY, LOC.ROOM),
            std::vector<std::string>{"Attic"});
  // The renamed record is still the one added first: a change of name keeps the number.
  EXPECT_EQ(IdOf("Attic"), 1);
}

TEST_F(BrowseTest, EveryMemberAddsChangesAndDeletes) {
  // The four files whose records can be added with a name alone; policies follow separately
  // because they need an insurer and a cover type to refer to.
  struct Case {
    void (*browse)();
    rt::DataFile* file;
    int key;
    rt::StringField* name;
  } cases[] = {
      {UPDATE_ROOM, &data::LOCATION, LOC.ROOM_KEY, &LOC.ROOM},
      {UPDATE_OWNER, &data::OWNERS, data::OWN.OWNER_KEY, &data::OWN.OWNER},
      {UPDATE_INS, &data::COVER, data::COV.INS_DESC_KEY, &data::COV.INS_DESC},
      {UPDATE_INSUR, &data::INSURERS, data::INS.INSURER, &data::INS.NAME},
  };
  for (const Case& c : cases) {
    // Beta and then Alpha are added, which leaves the bar on Alpha in row 1. Down reaches Beta,
    // which is renamed Gamma and deleted, so Alpha alone remains. The accept key finishes a form
    // from its first field, so the same keys also suit the insurer form with its many fields.
    Drive(c.browse, Seq()("Beta")(rt::kAcceptKey)(rt::kIns)("Alpha")(
                        rt::kAcceptKey)(rt::kDown)(rt::kEnter)("Gamma")(
                        rt::kAcceptKey)(rt::kDel)(rt::kEnter)(rt::kEsc));
    EXPECT_EQ(Names(*c.file, c.key, *c.name),
              std::vector<std::string>{"Alpha"});
  }
  AddInsurer("Acme", 10);
  AddCover("Books", 10);
  AddCover("Music", 11);
  // The fields come in the order insurer, number, extent, inception date, cover. The two bare
  // Enters pass over the extent and the date, and the accept key after the cover skips the rest.
  Drive(UPDATE_POL,
        Seq()("Acme")(rt::kEnter)("P2")(rt::kEnter)(rt::kEnter)(rt::kEnter)(
            "Books")(rt::kAcceptKey)(rt::kIns)("Acme")(rt::kEnter)("P1")(
            rt::kEnter)(rt::kEnter)(rt::kEnter)("Music")(rt::kAcceptKey),
        {[&] {
          // P2 was added first, so these rows show that the list is ordered by policy number.
          EXPECT_TRUE(InWindow(5, 3, "P1            Music"));
          EXPECT_TRUE(InWindow(6, 3, "P2            Books"));
          // Down moves from P1 to P2. Its form opens, Enter passes the insurer, and the number
          // becomes P3; that policy is then deleted, leaving P1.
          return Seq()(rt::kDown)(rt::kEnter)(rt::kEnter)("P3")(rt::kAcceptKey)(
              rt::kDel)(rt::kEnter)(rt::kEsc);
        }});
  EXPECT_EQ(Names(data::POLICIES, data::POL.POL_NUM_K, data::POL.POL_NUM),
            std::vector<std::string>{"P1"});
}

TEST_F(BrowseTest, DeletingTheOnlyRecordOffersToAddOne) {
  AddRooms({"Kitchen"});
  // Bells are counted from here, as only the ones rung by this test matter.
  const int bells = term().bells();
  Drive(UPDATE_ROOM, Seq()(rt::kDel)(rt::kEsc),
        {[&] {
           // Esc at the confirmation: the bell, nothing deleted.
           EXPECT_EQ(term().bells(), bells + 1);
           EXPECT_EQ(Page(), "Kitchen|||||||");
           // A key that is neither Enter nor Esc must not count as consent to the delete.
           return Seq()(rt::kDel)('x');
         },
         [&] {
           EXPECT_EQ(term().bells(), bells + 2);  // asked again
           return Seq()(rt::kEnter);
         },
         [&] {
           // With its last record gone the browse is where it would be on an empty file, so the
           // add form opens by itself.
           EXPECT_TRUE(InWindow(2, 5, CentreMessage(G.MSG_ADD)));
           return Seq()(rt::kRejectKey);
         }});
  EXPECT_EQ(LOCATION.Records(), 0u);
}

TEST_F(BrowseTest, NewIdentifiersTakeTheLowestNumberNothingUses) {
  // Numbers 1, 2 and 5 belong to records and 3 to an item, so 4 is the lowest that nothing uses.
  AddLocation("Attic", 1);
  AddLocation("Bathroom", 2);
  AddLocation("Cellar", 5);
  // An item still uses the deleted location 3.
  data::ITE.Clear();
  data::ITE.ITEM = "Lamp";
  data::ITE.ROOM_NO = 3;
  ASSERT_TRUE(data::ITEM.Add().ok());
  Drive(UPDATE_ROOM, Seq()(rt::kIns)("Den")(rt::kEnter), {[&] {
          // Den (4) is highlighted; delete it and add again.
          EXPECT_TRUE(BarOn(4));
          // Deleting Den frees number 4 again, since no item refers to it, and Eaves takes it.
          return Seq()(rt::kDel)(rt::kEnter)(rt::kIns)("Eaves")(rt::kEnter)(
              rt::kEsc);
        }});
  EXPECT_EQ(Names(LOCATION, LOC.ROOM_KEY, LOC.ROOM),
            (std::vector<std::string>{"Attic", "Bathroom", "Cellar", "Eaves"}));
  EXPECT_EQ(IdOf("Eaves"), 4);
}

// A record that items use says how many before it goes, and its number is
// not given to the next record added.
TEST_F(BrowseTest, DeletingARecordItemsUseNamesHowMany) {
  AddLocation("Car", 1);
  AddLocation("Hall", 2);
  // 28 items give the message its tightest fit: the longer wording would be 31 characters, the
  // shorter one is exactly the 30 the line holds.
  for (int i = 0; i < 28; ++i) {
    data::ITE.Clear();
    data::ITE.ITEM = "Car part";
    data::ITE.ROOM_NO = 1;
    ASSERT_TRUE(data::ITEM.Add().ok());
  }
  // The buffer still holds the last item added, so only the room has to change to make one for
  // Hall.
  data::ITE.ROOM_NO = 2;
  ASSERT_TRUE(data::ITEM.Add().ok());
  Drive(UPDATE_ROOM, Seq()(rt::kDel),
        {[&] {
           // Compared without CentreMessage because the text fills the whole line.
           EXPECT_TRUE(InWindow(2, 5, "28 items use it: ENTER deletes"))
               << DumpScreen();
           return Seq()(rt::kEsc)(rt::kDown)(rt::kDel);
         },
         [&] {
           // Esc kept Car; Hall has one item.
           EXPECT_TRUE(
               InWindow(2, 5, CentreMessage("1 item uses it - ENTER deletes")))
               << DumpScreen();
           // Car is deleted this time. Its number 1 is still held by 28 items and 2 belongs to
           // Hall, so Caravan has to get 3.
           return Seq()(rt::kEsc)(rt::kUp)(rt::kDel)(rt::kEnter)(rt::kIns)(
               "Caravan")(rt::kEnter)(rt::kEsc);
         }});
  EXPECT_EQ(Names(LOCATION, LOC.ROOM_KEY, LOC.ROOM),
            (std::vector<std::string>{"Caravan", "Hall"}));
  EXPECT_EQ(IdOf("Caravan"), 3);
  data::ITE.Clear();
  ASSERT_TRUE(data::ITEM.GetAt(1).ok());
  EXPECT_EQ(data::ITE.ROOM_NO.get(), 1) << "the items keep their number";
}

TEST_F(BrowseTest, PastTheLastIdentifierReusesOneNothingRefersTo) {
  // 253 locations are added, leaving 3 and 7 as the only gaps. The item below takes 3 out of the
  // running, so Annex must get 7.
  for (int id = 1; id <= 255; ++id) {
    if (id == 3 || id == 7) continue;
    char name[16];
    std::snprintf(name, sizeof name, "Room %03d", id);
    AddLocation(name, id);
  }
  // An item still refers to location 3.
  data::ITE.Clear();
  data::ITE.ITEM = "Lamp";
  data::ITE.ROOM_NO = 3;
  ASSERT_TRUE(data::ITEM.Add().ok());
  // The second Ins comes when all numbers are used up, and must show a message instead of a form.
  Drive(UPDATE_ROOM, Seq()(rt::kIns)("Annex")(rt::kEnter)(rt::kIns), {[&] {
          // Nothing is left: the bell and a message, then the list again.
          EXPECT_NE(rt::screen().RowText(Row(2)).find("All 255 numbers"),
                    std::string::npos)
              << DumpScreen();
          return Seq()(rt::kEnter)(rt::kEsc);
        }});
  EXPECT_EQ(IdOf("Annex"), 7);
  // 253 locations and Annex; the refused Ins added nothing.
  EXPECT_EQ(LOCATION.Records(), 254u);
}

TEST_F(BrowseTest, PagesAndScrollsByOneRow) {
  std::vector<std::string> names;
  for (int i = 1; i <= 40; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "Room %02d", i);
    names.push_back(n);
  }
  AddRooms(names);
  // The expected text of a page whose top row is the given room, counted from 1.
  auto page = [&](int first) {
    std::string s;
    for (int i = first; i < first + 7; ++i) s += names[i - 1] + "|";
    return s;
  };
  Drive(UPDATE_ROOM, Seq()(rt::kPgDn),
        {[&] {
           // Rooms 1 to 7 were showing, so a full page down starts at 8.
           EXPECT_EQ(Page(), page(8));
           return Seq()(rt::kCtrlPgDn);
         },
         [&] {
           // The last page is filled from the end: 40 rooms and 7 rows put room 34 at the top.
           EXPECT_EQ(Page(), page(34));
           EXPECT_TRUE(BarOn(7));
           // Neither key has anywhere to go from the last record, so the page and the bar must
           // both stay.
           return Seq()(rt::kPgDn)(rt::kDown);
         },
         [&] {
           EXPECT_EQ(Page(), page(34));
           EXPECT_TRUE(BarOn(7));
           return Seq()(rt::kCtrlPgUp);
         },
         [&] {
           EXPECT_EQ(Page(), page(1));
           EXPECT_TRUE(BarOn(1));
           return Seq()(rt::kPgUp)(rt::kUp);
         },
         [&] {
           EXPECT_EQ(Page(), page(1));
           EXPECT_TRUE(BarOn(1));
           // Six Downs take the bar from row 1 to row 7 without scrolling.
           return Seq()(rt::kDown)(rt::kDown)(rt::kDown)(rt::kDown)(rt::kDown)(
               rt::kDown);
         },
         [&] {
           EXPECT_EQ(Page(), page(1));
           EXPECT_TRUE(BarOn(7));
           // From the bottom row each Down scrolls by one, so two of them bring the top from room
           // 1 to room 3 while the bar stays low.
           return Seq()(rt::kDown)(rt::kDown);
         },
         [&] {
           EXPECT_EQ(Page(), page(3));
           EXPECT_TRUE(BarOn(7));
           EXPECT_FALSE(BarOn(6));
           // Six of the seven Ups move the bar up to row 1 and the last one scrolls back by one,
           // to room 2.
           return Seq()(rt::kUp)(rt::kUp)(rt::kUp)(rt::kUp)(rt::kUp)(rt::kUp)(
               rt::kUp);
         },
         [&] {
           EXPECT_EQ(Page(), page(2));
           EXPECT_TRUE(BarOn(1));
           // A page down and a page up must cancel out even when the top row is not at a multiple
           // of seven.
           return Seq()(rt::kPgDn)(rt::kPgUp);
         },
         [&] {
           EXPECT_EQ(Page(), page(2));
           G.ACTION = 77;  // the browse puts its mode back on every pass
           return Seq()(rt::kEsc);
         }});
  EXPECT_EQ(G.ACTION, 0);
}

TEST_F(BrowseTest, FewerRecordsThanRowsStayPut) {
  AddRooms({"Attic", "Hall", "Kitchen"});
  // Paging and Up find nothing beyond the three rows. Three Downs are enough to reach row 3 from
  // any row, and the bar must not move on to the blank rows.
  Drive(UPDATE_ROOM,
        Seq()(rt::kPgDn)(rt::kPgUp)(rt::kUp)(rt::kDown)(rt::kDown)(rt::kDown),
        {[&] {
          EXPECT_EQ(Page(), "Attic|Hall|Kitchen|||||");
          EXPECT_TRUE(BarOn(3));
          return Seq()(rt::kEsc);
        }});
}

// Fifteen rooms make two full pages and one more, so a search can land away from both ends of the
// list.
class LocatorTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    AddRooms({"Attic", "Bathroom", "Cellar", "Dining", "Garage", "Hall",
              "Kitchen", "Landing", "Lounge", "Nursery", "Office", "Pantry",
              "Porch", "Study", "Utility"});
  }
};

TEST_F(LocatorTest, MovesToTheFirstNameNotBelowTheText) {
  // A small k finds Kitchen, so the search does not depend on case.
  Drive(UPDATE_ROOM, Seq()('k'),
        {[&] {
           EXPECT_EQ(Page(),
                     "Kitchen|Landing|Lounge|Nursery|Office|Pantry|"
                     "Porch|");
           EXPECT_TRUE(BarOn(1));
           EXPECT_TRUE(InWindow(4, 2, "k "));
           // The text starts in column 2, so the cursor stands just after its one character.
           EXPECT_EQ(rt::screen().cursor_col(), Col(3));
           return Seq()('i')(rt::kBackspace)(rt::kBackspace);
         },
         [&] {
           // Back to an empty locator: the list stays.
           EXPECT_EQ(RoomRow(1), "Kitchen");
           // Landing also begins with L, so only a search for both letters puts Lounge on top.
           return Seq()('L')('o');
         },
         [&] {
           EXPECT_EQ(RoomRow(1), "Lounge");
           // Home empties the locator; otherwise the Z would be added to "Lo".
           return Seq()(rt::kHome)('Z');
         },
         [&] {
           // Beyond the last name: the last page, its last record lit.
           EXPECT_EQ(RoomRow(7), "Utility");
           EXPECT_TRUE(BarOn(7));
           return Seq()(rt::kEsc);
         }});
}

TEST_F(LocatorTest, KeysTypedAheadSkipTheSearch) {
  // 'K' waits behind nothing but Backspace: it is not searched for, and the
  // empty locator that follows does not move the list.
  Drive(UPDATE_ROOM, Seq()('K')(rt::kBackspace),
        {[&] {
           EXPECT_EQ(RoomRow(1), "Attic");
           return Seq()('D')('i');
         },
         [&] {
           // The search runs once no further locator key waits, here for "Di".
           EXPECT_EQ(RoomRow(1), "Dining");
           return Seq()(rt::kEsc);
         }});
}

TEST_F(LocatorTest, AFullLocatorDropsTheCharacter) {
  Drive(UPDATE_ROOM, Seq()("HHHHHHHHHHHHHHHHHHHHHHHHHX"), {[&] {
          // The locator holds 25 characters, the width of a row, and the X typed after them leaves
          // no trace.
          EXPECT_TRUE(InWindow(4, 2, std::string(25, 'H')));
          // A run of H's sorts after Hall, so the next name is the first one not below the text.
          EXPECT_EQ(RoomRow(1), "Kitchen");
          return Seq()(rt::kEsc);
        }});
}

TEST_F(LocatorTest, LookUpOpensAtTheBufferOrTheCurrentRecord) {
  // Leaves the file without a current record, so the browse has to go by the name in the buffer.
  LOCATION.GetAt(0);
  LOC.Clear();
  LOC.ROOM = "Ga";
  G.ACTION = data::kLookUp;
  Drive(UPDATE_ROOM, {}, {[&] {
          // There is no room called "Ga"; the list opens on the first name at or after it.
          EXPECT_EQ(RoomRow(1), "Garage");
          EXPECT_TRUE(BarOn(1));
          EXPECT_TRUE(InWindow(2, 21, "select"));
          return Seq()(rt::kDown)(rt::kEnter);
        }});
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(rt::TrimRight(LOC.ROOM.get()), "Hall");
  // The caller relies on the chosen record being current as well as being in the buffer.
  EXPECT_NE(LOCATION.Pointer(), 0u);

  // Now Hall is current: the list opens on it.
  LOC.ROOM = "Attic";
  G.ACTION = data::kLookUp;
  Drive(UPDATE_ROOM, {}, {[&] {
          EXPECT_EQ(RoomRow(1), "Hall");
          return Seq()(rt::kCtrlPgDn)(rt::kEnter);
        }});
  EXPECT_EQ(rt::TrimRight(LOC.ROOM.get()), "Utility");
  // The name lies beyond every room, and GetAt(0) drops the current record while the name stays in
  // the buffer. As with the locator, the last page is shown with its last record lit.
  LOC.ROOM = "Zzz";
  LOCATION.GetAt(0);
  G.ACTION = data::kLookUp;
  Drive(UPDATE_ROOM, {}, {[&] {
          EXPECT_EQ(RoomRow(7), "Utility");
          EXPECT_TRUE(BarOn(7));
          return Seq()(rt::kRejectKey);
        }});
  // Rejecting chooses nothing, and the unchanged mode is how the caller learns of it.
  EXPECT_EQ(G.ACTION, data::kLookUp);
}

TEST_F(BrowseTest, PickModeIgnoresInsAndDel) {
  AddRooms({"Hall", "Kitchen"});
  G.ACTION = data::kPick;
  Drive(UPDATE_ROOM, Seq()(rt::kIns)(rt::kDel),
        {[&] {
           // In pick mode the legend leaves out Ins and Del, in keeping with the keys being
           // ignored.
           EXPECT_TRUE(InWindow(2, 2, "Select from:   ENT:select"));
           // The help keyword tells which window is on top: still the browse's, so neither key
           // opened a form.
           EXPECT_EQ(rt::TopWindow()->help(), "update_r");
           return Seq()(rt::kAcceptKey);
         },
         [&] {
           // The accept key still opens the change form.
           EXPECT_EQ(rt::TopWindow()->help(), "get_room");
           // Once the form is rejected the list is active again, and Enter now selects instead of
           // changing.
           return Seq()(rt::kRejectKey)(rt::kDown)(rt::kEnter);
         }});
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(rt::TrimRight(LOC.ROOM.get()), "Kitchen");
  EXPECT_EQ(LOCATION.Records(), 2u);
}

TEST_F(BrowseTest, LookUpAddsWithoutReturningUntilEnter) {
  AddRooms({"Hall"});
  G.ACTION = data::kLookUp;
  Drive(UPDATE_ROOM, Seq()(rt::kIns)("Kitchen")(rt::kEnter), {[&] {
          EXPECT_EQ(Page(), "Hall|Kitchen||||||");
          // The bar is on the new record, so a single Enter is enough to choose it.
          EXPECT_TRUE(BarOn(2));
          // A form sets G.ACTION to 0 when it writes. The browse must have put its own mode back,
          // or the add would look like a choice made.
          EXPECT_EQ(G.ACTION, data::kLookUp);
          return Seq()(rt::kEnter);
        }});
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(rt::TrimRight(LOC.ROOM.get()), "Kitchen");
}

TEST_F(BrowseTest, AFirstRecordAddedInLookUpCanBeChosen) {
  // An empty file offers the add form; the record added is then chosen
  // with Enter, as it would be from the item form.
  G.ACTION = data::kLookUp;
  Drive(UPDATE_OWNER, Seq()("Ann")(rt::kEnter), {[&] {
          EXPECT_TRUE(InWindow(5, 3, "Ann"));
          EXPECT_TRUE(InWindow(15, 7, "ENTER:SELECT"));
          EXPECT_EQ(G.ACTION, data::kLookUp);
          return Seq()(rt::kEnter);
        }});
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(rt::TrimRight(data::OWN.OWNER.get()), "Ann");
  // The first record of an empty file gets number 1.
  EXPECT_EQ(data::OWN.OWNER_ID, 1);
  EXPECT_NE(data::OWNERS.Pointer(), 0u);
}

TEST_F(BrowseTest, EscAndRejectLeaveActionUnchanged) {
  AddRooms({"Hall"});
  for (uint8_t mode : {0, 4, 99}) {
    // Both ways out of the list are tried in each mode.
    for (int key : {int(rt::kEsc), int(rt::kRejectKey)}) {
      G.ACTION = mode;
      Drive(UPDATE_ROOM, {key});
      EXPECT_EQ(G.ACTION, mode);
      // The key that ended the browse must still be readable once it has returned.
      EXPECT_EQ(rt::LastKey(), key);
    }
  }
}

TEST_F(BrowseTest, OtherMembersShowTheirLegends) {
  AddOwner("Ann", 1);
  AddCover("Contents", 1);
  AddInsurer("Acme", 1);
  AddPolicy(
      {.number = "P-100", .insurer = 1, .cover = 1, .sum_insured = 150000});
  // Each case is a browse, a mode and the texts expected, every text with its row and column in
  // the window. The extent in the policy case is built with the same Money picture that the policy
  // form uses, and converted to UTF-8 because the other expected texts are in it.
  struct Case {
    void (*browse)();
    uint8_t mode;
    std::vector<std::pair<std::pair<int, int>, std::string>> texts;
  } cases[] = {
      {UPDATE_OWNER,
       0,
       {{{1, 10}, "Owners"},
        {{2, 2}, "INS:add DELete ESCape"},
        {{5, 3}, "Ann"},
        {{15, 7}, "ENTER:CHANGE"}}},
      {UPDATE_OWNER,
       99,
       {{{2, 2}, "Select from:   ESCape"}, {{15, 13}, "SELECT"}}},
      {UPDATE_INS,
       0,
       {{{1, 6}, "Insurance cover"},
        {{2, 3}, "INS:add DELete ESCape"},
        {{4, 3}, "Contents"},
        {{8, 7}, "ENTER:change"}}},
      {UPDATE_INSUR,
       0,
       {{{1, 18}, "Insurers"},
        {{2, 10}, "INS:add DELete ENT:Change"},
        {{5, 2}, "Acme"},
        {{12, 18}, "ESC:Quit"}}},
      {UPDATE_INSUR, 4, {{{2, 10}, "INS:add DELete ENT:Select"}}},
      {UPDATE_INSUR, 99, {{{2, 10}, "INS:add DELete ENT:Change"}}},
      {UPDATE_POL,
       0,
       {{{1, 15}, "╤"},
        {{1, 23}, "Policies"},
        {{2, 6}, "Number   │    Type of cover    │    Extent"},
        {{3, 15}, "┴"},
        {{5, 3}, "P-100         Contents"},
        {{5, 39},
         rt::Cp437ToUtf8(
             rt::Format(rt::Picture::Money(12, 7, false), 150000))}}},
  };
  for (const Case& c : cases) {
    G.ACTION = c.mode;
    Drive(c.browse, {}, {[&] {
            for (const auto& [pos, text] : c.texts) {
              EXPECT_TRUE(InWindow(pos.first, pos.second, text));
            }
            return Seq()(rt::kEsc);
          }});
  }
}

// A record deleted behind the list (its row still shown): Enter and the
// accept key open no form and rebuild the list, Del does nothing, and
// look-up returns nothing for it.
TEST_F(BrowseTest, ARecordGoneBehindTheListOpensNoForm) {
  // Deletes through the file itself, which the browse does not notice. LOC is cleared afterwards
  // so that no trace of the deleted room is left in the buffer.
  const auto remove = [](const std::string& name) {
    LOC.ROOM = name;
    ASSERT_TRUE(LOCATION.Get(LOC.ROOM_KEY).ok()) << name;
    ASSERT_TRUE(LOCATION.Delete().ok()) << name;
    LOC.Clear();
  };
  for (uint8_t mode : {0, 4}) {
    for (int key : {int(rt::kEnter), int(rt::kAcceptKey), int(rt::kDel)}) {
      // Every round empties the file in physical order and fills it again, because the round
      // before deleted Hall.
      LOCATION.SetPhysical();
      while (LOCATION.Next().ok()) ASSERT_TRUE(LOCATION.Delete().ok());
      AddRooms({"Attic", "Hall", "Kitchen"});
      // Without a current record and with an empty buffer, a look-up opens at the top like the
      // maintaining mode, so Down lands on Hall in both.
      LOCATION.GetAt(0);
      LOC.Clear();
      G.ACTION = mode;
      Drive(UPDATE_ROOM, Seq()(rt::kDown),
            {[&] {
               EXPECT_EQ(Page(), "Attic|Hall|Kitchen|||||");
               // The room goes while the browse waits for a key, so its row is still on the screen
               // when the key arrives.
               remove("Hall");
               return Seq()(key);
             },
             [&] {
               EXPECT_EQ(rt::TopWindow()->help(), "update_r")
                   << int(mode) << " " << key << "\n"
                   << DumpScreen();
               // Del leaves the list as it was drawn, so only the other two keys are expected to
               // have taken Hall out of it.
               if (key != rt::kDel) {
                 EXPECT_EQ(Page(), "Attic|Kitchen||||||");
               }
               return Seq()(rt::kEsc);
             }});
      // In look-up mode this shows that Enter on the vanished record was not taken as a choice.
      EXPECT_EQ(G.ACTION, mode) << key;
      EXPECT_EQ(Names(LOCATION, LOC.ROOM_KEY, LOC.ROOM),
                (std::vector<std::string>{"Attic", "Kitchen"}));
    }
  }
}

// The files opened again through an Env whose reads can be made to fail.
class BrowseReadFaultTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    rt::DataFile::SetEnv(&env_);
  }
  void TearDown() override {
    // The base class finishes first, while the Env it may need is still set. The global pointer is
    // reset before env_ is destroyed with the fixture.
    BrowseTest::TearDown();
    rt::DataFile::SetEnv(nullptr);
  }
  // Rooms written and the files opened afresh, so that no read is cached.
  void RoomsReopened(const std::vector<std::string>& names) {
    AddRooms(names);
    for (rt::DataFile* f : data::AllFiles()) {
      ASSERT_TRUE(f->Close().ok());
      ASSERT_TRUE(f->Open().ok()) << f->path();
    }
    LOC.Clear();
  }
  // Asks for the reason and the prompt together, so the error text alone does not pass for the
  // refusal window.
  static bool Refused() {
    const std::string screen = DumpScreen();
    return screen.find("Input/output error") != std::string::npos &&
           screen.find("Press a key") != std::string::npos;
  }
  hinv::testing::FailingReadEnv env_;
};

// A list whose first record cannot be read is not an empty file: the
// reason is shown and the browse ends, in every mode, without offering to
// add a first record.
TEST_F(BrowseReadFaultTest, AnUnreadableListIsToldAndOffersNoFirstRecord) {
  RoomsReopened({"Attic", "Hall", "Kitchen"});
  for (uint8_t mode : {0, 4, 99}) {
    G.ACTION = mode;
    // The first number says which read fails. With 1 not even the top row can be built, so the
    // table is empty although the file is not.
    env_.FailRead("LOCATION.DAT", 1, 2);
    Drive(UPDATE_ROOM, {}, {[&] {
            EXPECT_TRUE(Refused()) << int(mode) << "\n" << DumpScreen();
            return Seq()(rt::kEnter);
          }});
    // The mode is unchanged, so a caller cannot mistake the failure for a chosen record.
    EXPECT_EQ(G.ACTION, mode);
    EXPECT_EQ(LOCATION.Records(), 3u);
  }
}

// A read that fails part way down a page, or while paging or scrolling,
// is told; the rows read before it stay, and the next move reads again.
TEST_F(BrowseReadFaultTest, AReadFailingInTheListIsToldAndTheListGoesOn) {
  std::vector<std::string> names;
  for (int i = 1; i <= 10; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "Room %02d", i);
    names.push_back(n);
  }
  RoomsReopened(names);
  // The third read fails, so two rows have been built by then.
  env_.FailRead("LOCATION.DAT", 3, 2);
  Drive(
      UPDATE_ROOM, {},
      {[&] {
         EXPECT_TRUE(Refused()) << DumpScreen();
         return Seq()(rt::kEnter);
       },
       [&] {
         // The rows read before the failure stay in the list.
         EXPECT_EQ(Page(), "Room 01|Room 02||||||");
         // Building the first page anew forgets the earlier failure, and this time the reads
         // succeed.
         return Seq()(rt::kCtrlPgUp);
       },
       [&] {
         EXPECT_EQ(Page(),
                   "Room 01|Room 02|Room 03|Room 04|Room 05|Room 06|Room 07|");
         // Room 08 is not cached yet: scrolling to it fails once.
         env_.FailRead("LOCATION.DAT", 1, 2);
         // Six Downs bring the bar to row 7; the seventh has to read Room 08 and meets the
         // failure.
         return Seq()(rt::kDown)(rt::kDown)(rt::kDown)(rt::kDown)(rt::kDown)(
             rt::kDown)(rt::kDown);
       },
       [&] {
         EXPECT_TRUE(Refused()) << DumpScreen();
         return Seq()(rt::kEnter);
       },
       [&] {
         EXPECT_EQ(Page(),
                   "Room 01|Room 02|Room 03|Room 04|Room 05|Room 06|Room 07|");
         EXPECT_TRUE(BarOn(7));
         // The same key again: the pager starts from a new position, reads Room 08 and scrolls by
         // one.
         return Seq()(rt::kDown);
       },
       [&] {
         EXPECT_EQ(Page(),
                   "Room 02|Room 03|Room 04|Room 05|Room 06|Room 07|Room 08|");
         return Seq()(rt::kEsc);
       }});
}

// Damaged records (their slots fail the checksum) are in no key: the list
// shows a row for each after its last record, reached by paging and by
// scrolling both ways, and one highlighted opens no form and deletes
// nothing.
TEST_F(BrowseTest, DamagedRecordsAreRowsAtTheEndOfTheList) {
  std::vector<std::string> names;
  for (int i = 1; i <= 10; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "Room %02d", i);
    names.push_back(n);
  }
  AddRooms(names);
  // The rooms were added in order, so slots 4 and 9 are Room 04 and Room 09. That leaves eight
  // rooms in the key and two damaged rows after them, ten rows in all.
  ASSERT_EQ(hinv::testing::DamageSlots(LOCATION, {4, 9}), "");
  LOC.Clear();
  const std::string kDamaged = "damaged record|";
  const std::string last_page =
      "Room 05|Room 06|Room 07|Room 08|Room 10|" + kDamaged + kDamaged;
  Drive(
      UPDATE_ROOM, Seq(),
      {[&] {
         EXPECT_EQ(Page(),
                   "Room 01|Room 02|Room 03|Room 05|Room 06|Room 07|Room 08|");
         return Seq()(rt::kCtrlPgDn);
       },
       [&] {
         // The last seven of the ten rows: five rooms and both damaged ones.
         EXPECT_EQ(Page(), last_page);
         EXPECT_TRUE(BarOn(7));
         return Seq()(rt::kEnter)(rt::kDel);
       },
       [&] {
         EXPECT_EQ(rt::TopWindow()->help(), "update_r") << DumpScreen();
         EXPECT_EQ(Page(), last_page);
         Seq keys;
         keys(rt::kCtrlPgUp);
         // Six Downs move the bar to row 7, three scroll the remaining rows in, and the tenth
         // finds the end of the list. The scrolling thus crosses from the rooms into the damaged
         // rows.
         for (int k = 0; k < 10; ++k) keys(rt::kDown);
         return keys;
       },
       [&] {
         EXPECT_EQ(Page(), last_page);
         EXPECT_TRUE(BarOn(7));
         Seq keys;
         // Six Ups move the bar to row 1 and the seventh scrolls back by one, which pushes the
         // second damaged row off the bottom.
         for (int k = 0; k < 7; ++k) keys(rt::kUp);
         return keys;
       },
       [&] {
         EXPECT_EQ(Page(), "Room 03|Room 05|Room 06|Room 07|Room 08|Room 10|" +
                               kDamaged);
         EXPECT_TRUE(BarOn(1));
         // Just one row is left below, so the page moves by that one and stays full.
         return Seq()(rt::kPgDn);
       },
       [&] {
         EXPECT_EQ(Page(), last_page);
         // Three rooms lie above Room 05, so paging up moves by three rows and stops at the first
         // page.
         return Seq()(rt::kPgUp);
       },
       [&] {
         EXPECT_EQ(Page(),
                   "Room 01|Room 02|Room 03|Room 05|Room 06|Room 07|Room 08|");
         return Seq()(rt::kEsc);
       }});
  // Records does not count the damaged slots: ten less two.
  EXPECT_EQ(LOCATION.Records(), 8u);
  EXPECT_EQ(LOCATION.DamagedSlots(), (std::vector<uint32_t>{4, 9}));
}

// Every browse's window: size, shadow, help keyword, separators, the list
// rows and the bar.
// A refusal too long for the screen keeps its reason whole and shortens
// its path; its window stays within the 80 columns.
TEST_F(BrowseTest, ALongRefusalKeepsItsReasonWithinTheScreen) {
  // Static, so that the lambda below can use it without a capture; only a lambda without captures
  // converts to the plain function pointer that the plus sign asks for.
  static const std::string kLong =
      "No space left on device: /home/someone/households/kept/in/a/folder/"
      "with/a/long/name/LOCATION.DAT";
  Drive(+[] { ShowRefusal(kLong); }, {}, {[] {
    const rt::Window* w = rt::TopWindow();
    EXPECT_GE(w->col(), 1);
    // The window's last column is its first plus its width less one.
    EXPECT_LE(w->col() + w->width() - 1, 80);
    // The directories give way to dots while the reason and the file name stay. These 41
    // characters make a window 45 columns wide.
    EXPECT_TRUE(InWindow(2, 3, "No space left on device: .../LOCATION.DAT"))
        << DumpScreen();
    EXPECT_TRUE(InWindow(3, 3, "Press a key"));
    return Seq()(rt::kEnter);
  }});
}

// The reference files on a medium that cannot be written, opened for
// reading: locations Hall and Kitchen, no owners.
class ReadOnlyBrowseTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    rt::CloseAllFiles();
    rt::DataFile::SetEnv(&env_);
    rt::DataFile::SetDirectory("/mem");
    // The files have to be created and filled while the medium still takes writes. They are closed
    // before it turns read-only, so that each is then opened afresh for reading.
    for (rt::DataFile* f : data::AllFiles()) ASSERT_TRUE(f->Create().ok());
    AddRooms({"Hall", "Kitchen"});
    rt::CloseAllFiles();
    env_.SetReadOnlyMedium(true);
    for (rt::DataFile* f : data::AllFiles()) ASSERT_TRUE(f->Open().ok());
    // Taken after the set-up's own writes, so any later increase comes from the browse.
    mutations_ = env_.mutations();
  }
  void TearDown() override {
    BrowseTest::TearDown();
    rt::DataFile::SetEnv(nullptr);
  }
  static bool RefusalShown() {
    return DumpScreen().find(rt::ReadOnlyRefusal().text()) != std::string::npos;
  }

  hinv::testing::FaultEnv env_;
  uint64_t mutations_ = 0;
};

// Ins, Enter and Del are each refused with the one message before a form
// opens; the list goes on and nothing is written.
TEST_F(ReadOnlyBrowseTest, EveryChangeIsRefusedBeforeAFormOpens) {
  auto refused_then = [](int next) {
    // The key is captured by value because the step runs after refused_then has returned.
    return [next] {
      EXPECT_TRUE(RefusalShown()) << DumpScreen();
      return Seq()(rt::kEnter)(next);
    };
  };
  // Ins, Enter and Del meet one refusal each. Every step dismisses the window and sends the next
  // key, and the last sends Esc to leave the list.
  Drive(UPDATE_ROOM, Seq()(rt::kIns),
        {refused_then(rt::kEnter), refused_then(rt::kDel),
         refused_then(rt::kEsc)});
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(LOCATION.Records(), 2u);
  EXPECT_EQ(env_.mutations(), mutations_);
}

// An empty file that cannot be written offers no add form: it says why and
// the browse ends.
TEST_F(ReadOnlyBrowseTest, AnEmptyFileSaysWhyInsteadOfOfferingAForm) {
  Drive(UPDATE_OWNER, {}, {[] {
          EXPECT_TRUE(RefusalShown()) << DumpScreen();
          return Seq()(rt::kEnter);
        }});
  // The owners file was created but never filled, so without the refusal this would open the add
  // form.
  EXPECT_EQ(data::OWNERS.Records(), 0u);
  EXPECT_EQ(env_.mutations(), mutations_);
}

TEST_F(BrowseTest, EveryBrowseHasItsWindow) {
  AddLocation("Hall", 1);
  AddOwner("Ann", 1);
  AddCover("Contents", 1);
  AddInsurer("Acme", 1);
  AddPolicy({.number = "P-100", .insurer = 1, .cover = 1});
  // The measurements of one window, all relative to it. The name is a record expected in the first
  // list row, and the bar's column and width say which cells must be lit.
  struct Case {
    void (*browse)();
    int height, width;
    bool shadow;
    const char* help;
    int separator_row;  // 0: none
    const char* separator;
    int list_row, name_col;
    const char* name;
    int bar_col, bar_width;
  } cases[] = {
      {UPDATE_ROOM, 12, 27, true, "update_r", 3, "╠═", 5, 2, "Hall", 2, 25},
      {UPDATE_OWNER, 15, 24, true, "get_owne", 3, "╟─", 5, 3, "Ann", 2, 22},
      {UPDATE_INS, 8, 24, true, "update_i", 0, "", 4, 3, "Contents", 3, 20},
      {UPDATE_INSUR, 12, 42, true, "update_i", 3, "╟─", 5, 2, "Acme", 2, 40},
      {UPDATE_POL, 11, 52, false, "update_p", 3, "╟─", 5, 3, "P-100", 2, 50},
  };
  for (const Case& c : cases) {
    G.ACTION = 0;
    Drive(c.browse, {}, {[&] {
            const rt::Window& w = *rt::TopWindow();
            EXPECT_EQ(w.help(), c.help);
            EXPECT_EQ(w.height(), c.height) << c.help;
            EXPECT_EQ(w.width(), c.width) << c.help;
            // Windows are centred on a screen of 25 by 80, halves rounded down: the room browse,
            // 12 by 27, starts at row 7 and column 27.
            EXPECT_EQ(w.row(), (25 - c.height) / 2 + 1) << c.help;
            EXPECT_EQ(w.col(), (80 - c.width) / 2 + 1) << c.help;
            // The cell diagonally beyond the bottom right corner is covered only by a shadow,
            // which shows as attribute 0x08.
            const uint8_t below =
                rt::screen().Attr(w.row() + c.height, w.col() + c.width);
            EXPECT_EQ(below == 0x08, c.shadow) << c.help;
            if (c.separator_row > 0) {
              EXPECT_TRUE(InWindow(c.separator_row, 1, c.separator));
            }
            EXPECT_TRUE(InWindow(c.list_row, c.name_col, c.name)) << c.help;
            const uint8_t bar = w.bar_attr();
            EXPECT_TRUE(hinv::testing::AttrAt(Row(c.list_row), Col(c.bar_col),
                                              bar, c.bar_width))
                << c.help;
            // The cells just before and just after the bar must differ from it, so a bar that is
            // too wide fails as well as one that is too narrow.
            EXPECT_NE(rt::screen().Attr(Row(c.list_row), Col(c.bar_col) - 1),
                      bar);
            EXPECT_NE(rt::screen().Attr(Row(c.list_row),
                                        Col(c.bar_col + c.bar_width)),
                      bar);
            return Seq()(rt::kEsc);
          }});
  }
}

}  // namespace
}  // namespace hinv::ref
