/*
 * Drives the item form with scripted keystrokes and checks both the screen and the stored records.
 * A test queues keys, text and checks in a Script, starts it, then calls an inventory browse or
 * GET_ITEM, which uses up the steps until the list or form is left; done() tells whether the whole
 * script was used. The checks run in the middle of that call, so they see the screen and the
 * global buffers as they stand at that step. Records are then read back through data::ITEM, which
 * overwrites ITE. Since ITE, G and g_pick are shared globals, the order of setup, run and
 * read-back matters.
 */
#include "inventory/item_form.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/globals.h"
#include "inventory/browse.h"
#include "inventory/inventory_test_util.h"
#include "inventory/procedures.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/storage/env.h"
#include "tests/support/screen_test_util.h"

namespace hinv::inv {
namespace {

using data::G;
using data::ITE;
using hinv::testing::TextAt;
using testing::Script;

// The item form is centred: its top-left corner is at row 7, column 19.
constexpr int kFormRow = 7;
constexpr int kFormCol = 19;
::testing::AssertionResult FormText(int row, int col, const std::string& s) {
  // Both positions count from 1, hence the two subtractions: form row 4, column 9 is screen row 7
  // + 4 - 1 = 10, column 19 + 9 - 1 = 27.
  return TextAt(kFormRow + row - 1, kFormCol + col - 1, s);
}

// The room or owner number the replacement pickers hand back, where 0 means nothing was picked. It
// must be set before the browse runs.
uint8_t g_pick = 0;
// Takes the place of the room list. The number goes into the LOC buffer first because the keyed
// read takes its search value from there; after a good read LOC holds the whole room record, name
// included.
bool PickRoom(ref::BrowseMode) {
  if (g_pick == 0) return false;
  data::LOC.ROOM_NO = g_pick;
  return data::LOCATION.Get(data::LocationRecord::ROOM_NO_KEY).ok();
}

// List rows count from 1, so ListRow(1) is screen row 6.
int ListRow(int k) { return 5 + k; }

// Copies of the ITE fields under test, so they survive the next read into that buffer.
struct Stored {
  std::string description;
  int64_t pence;
  uint8_t room;
  int32_t update_date;
  int32_t last_time;
};
// Overwrites ITE and makes this the current record. EXPECT is used because ASSERT needs a function
// that returns void; after a failed read the result is therefore whatever ITE holds.
Stored ReadItem(uint32_t pointer) {
  EXPECT_TRUE(data::ITEM.GetAt(pointer).ok());
  return {rt::TrimRight(ITE.ITEM.get()), ITE.VALUE.get(), ITE.ROOM_NO.get(),
          ITE.UPDATE_DATE.get(), ITE.LAST_TIME.get()};
}

// Gives the tests two items in the same room, with the same owner and cover. They carry no update
// stamp, so a later UPDATE_DATE of 0 proves an item was not rewritten by the form.
class ItemFormTest : public testing::FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    g_pick = 0;
    AddLocation("Kitchen", 1);
    AddLocation("Garage", 2);
    AddOwner("Ann", 1);
    AddCover("Contents", 1);
    // Values are in pence: 10000 is £100.00 and the lamp's 5000 is £50.00, which makes the 150.00
    // total the tests start from.
    kettle_ = AddItem({"Kettle", 10000, 1, 1, 1});
    lamp_ = AddItem({"Lamp", 5000, 1, 1, 1});
  }
  uint32_t kettle_ = 0;
  uint32_t lamp_ = 0;
};

// The three Enters after the form opens pass the description, owner and room, so "150" lands in
// the value field and replaces £100.00. Owner and room are looked up again by name on the way, and
// both names exist, so no list opens.
TEST_F(ItemFormTest, ChangingTheValueMovesTheTotalByTheDifference) {
  // Fixes date and time, so the stamp WriteItem puts in the record can be compared exactly.
  rt::SetFakeClock(kToday, kNow);
  Script s(term());
  s.Check([&] { EXPECT_TRUE(TextAt(24, 16, "       150.00")); })
      .Keys({rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(FormText(1, 18, "Item update"));
        EXPECT_TRUE(FormText(2, 8, rt::Centre("Record Will be changed", 30)));
        EXPECT_TRUE(FormText(4, 9, "Kettle"));
        EXPECT_TRUE(FormText(5, 9, "Ann"));
        EXPECT_TRUE(FormText(6, 9, "Kitchen"));
        EXPECT_TRUE(FormText(7, 9, "   £100.00"));
        EXPECT_TRUE(FormText(9, 13, "Contents"));
      })
      .Keys({rt::kEnter, rt::kEnter, rt::kEnter})
      .Type("150")
      .Keys({rt::kEnter, rt::kAcceptKey})
      .Check([&] {
        EXPECT_TRUE(TextAt(ListRow(1), 3, "Kettle"));
        EXPECT_TRUE(TextAt(ListRow(1), 40, "    150.00"));
        // The old value is taken out and the new one added: 150.00 - 100.00 + 150.00 = 200.00. The
        // item count below stays at 2.
        EXPECT_TRUE(TextAt(24, 16, "       200.00"));
        EXPECT_TRUE(TextAt(24, 41, "        2"));
        EXPECT_TRUE(TextAt(20, 64, rt::FormatDate(kToday)));
        EXPECT_TRUE(TextAt(21, 64, "10:30:15"));
      })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  // Read from the file again, so the checks below test what was stored and not what the form left
  // in ITE.
  Stored k = ReadItem(kettle_);
  EXPECT_EQ(k.pence, 15000);
  EXPECT_EQ(k.update_date, kToday);
  EXPECT_EQ(k.last_time, kNow);
}

TEST_F(ItemFormTest, MovingAnItemToAnotherRoomTakesItOutOfTheList) {
  // Room 1 is the Kitchen, which holds both items.
  g_pick = 1;
  Script s(term());
  s.Check([&] {
     EXPECT_TRUE(TextAt(24, 9, "       150.00"));
     EXPECT_TRUE(TextAt(24, 27, "        2"));
     EXPECT_TRUE(TextAt(23, 50, "100"));
   })
      .Keys({rt::kEnter, rt::kEnter, rt::kEnter})
      .Type("Garage")
      .Keys({rt::kEnter, rt::kAcceptKey})
      .Check([&] {
        EXPECT_TRUE(TextAt(ListRow(1), 3, "Lamp  "));
        // The second row must be wiped, not left with the text of the item that moved up.
        EXPECT_TRUE(TextAt(ListRow(2), 3, std::string(35, ' ')));
        EXPECT_TRUE(TextAt(24, 9, "        50.00"));
        EXPECT_TRUE(TextAt(24, 27, "        1"));
        // This share goes by number of items: 1 of 2 is 50. By value it would be 50.00 of 150.00,
        // or 33.
        EXPECT_TRUE(TextAt(23, 50, " 50"));
        EXPECT_EQ(G.LOCATION_COUNT, 1);
      })
      .Keys({rt::kEsc});
  s.Start();
  // Runs the room inventory with its picker swapped for PickRoom, so no room list appears and the
  // script's first check already sees the Kitchen's items.
  RunInventoryBrowse([] {
    BrowseMember m = ItemsInRnoMember();
    m.picker = &PickRoom;
    return m;
  }());
  EXPECT_TRUE(s.done());
  EXPECT_EQ(ReadItem(kettle_).room, 2);
}

TEST_F(ItemFormTest, AbandonedFormsChangeNothing) {
  Script s(term());
  // A key typed ahead of a character is taken by the locator, so each key
  // that opens the form waits for the form.
  s.Keys({rt::kEnter})
      .Check([&] { EXPECT_TRUE(FormText(4, 9, "Kettle")); })
      .Type("Teapot")
      .Keys({rt::kEsc})  // back to the first stop: leaves
      .Check([&] {
        EXPECT_TRUE(TextAt(ListRow(1), 3, "Kettle "));
        EXPECT_TRUE(TextAt(24, 16, "       150.00"));
      })
      .Keys({rt::kIns})
      .Check([&] { EXPECT_TRUE(FormText(1, 18, "Item update")); })
      .Type("Teapot")
      .Keys({rt::kRejectKey})
      .Check([&] {
        // The bar was on the kettle when the add was abandoned, so the typed "Teapot" must not
        // show in its row, nor as a third row.
        EXPECT_TRUE(TextAt(ListRow(1), 3, "Kettle "));
        EXPECT_TRUE(TextAt(ListRow(3), 3, std::string(35, ' ')));
        EXPECT_TRUE(TextAt(24, 41, "        2"));
        // The panel shows the highlighted item again.
        EXPECT_TRUE(TextAt(6, 53, rt::Centre("Kitchen", 25)));
      })
      .Type("l")  // a search after an abandoned add counts nothing
      .Check([&] {
        EXPECT_TRUE(TextAt(ListRow(1), 3, "Kettle "));
        // Attribute 0x1F over 47 columns is the highlight bar. The search moves it to the lamp on
        // row 2, while the kettle keeps row 1 because the page does not need to change.
        EXPECT_TRUE(hinv::testing::AttrAt(ListRow(2), 3, 0x1F, 47));
        EXPECT_TRUE(TextAt(24, 16, "       150.00"));
        EXPECT_TRUE(TextAt(24, 41, "        2"));
      })
      .Keys({rt::kDel, rt::kEsc})  // Esc is no confirmation
      .Check([&] { EXPECT_TRUE(TextAt(24, 41, "        2")); })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  // Two records mean that neither the abandoned add nor the unconfirmed delete reached the file.
  EXPECT_EQ(data::ITEM.Records(), 2u);
  EXPECT_EQ(ReadItem(kettle_).description, "Kettle");
  EXPECT_EQ(ReadItem(kettle_).update_date, 0);
}

TEST_F(ItemFormTest, DeleteAsksForEnterAndLowersTheTotals) {
  Script s(term());
  s.Keys({rt::kDown, rt::kDel})
      .Check([&] {
        EXPECT_TRUE(FormText(2, 8, rt::Centre("Press ENTER to DELETE", 30)));
        EXPECT_TRUE(FormText(4, 9, "Lamp"));
      })
      .Keys({'x'})  // another key: the bell, and the question again
      .Check([&] { EXPECT_TRUE(FormText(4, 9, "Lamp")); })
      .Keys({rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(TextAt(ListRow(1), 3, "Kettle"));
        EXPECT_TRUE(TextAt(ListRow(2), 3, std::string(35, ' ')));
        EXPECT_TRUE(TextAt(24, 16, "       100.00"));
        EXPECT_TRUE(TextAt(24, 41, "        1"));
        // The deleted lamp was on the last row, so the bar has to move up to a row that still
        // exists.
        EXPECT_TRUE(hinv::testing::AttrAt(ListRow(1), 3, 0x1F, 47));
      })
      .Keys({rt::kEsc});
  s.Start();
  // Taken before the browse runs, so that only bells rung from here on count towards the one 'x'
  // must cause.
  const int bells = term().bells();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  EXPECT_GE(term().bells(), bells + 1);
  EXPECT_EQ(data::ITEM.Records(), 1u);
}

TEST_F(ItemFormTest, BlankDescriptionAndDateAreRefusedTooHighAValue) {
  // The form is called without a browse, so the test prepares what it expects on entry: a cleared
  // ITE with its room number, the owner, room and cover records read by key so their names can be
  // shown, and ACTION set to add. Clear comes first, or it would wipe the room number.
  ITE.Clear();
  ITE.ROOM_NO = 1;
  data::ITEM.GetAt(0);
  data::LOC.ROOM_NO = 1;
  data::LOCATION.Get(data::LocationRecord::ROOM_NO_KEY);
  data::OWN.OWNER_ID = 1;
  data::OWNERS.Get(data::OwnersRecord::OWNER_ID_KEY);
  data::COV.TYPE = 1;
  data::COVER.Get(data::CoverRecord::INS_TYPE_KEY);
  G.ACTION = data::kAdd;
  Script s(term());
  s.Check([&] {
     EXPECT_TRUE(FormText(2, 8, rt::Centre("Record Will be added", 30)));
     EXPECT_TRUE(FormText(10, 14, rt::FormatDate(kToday)));
     EXPECT_TRUE(FormText(6, 9, "Kitchen"));
   })
      .Keys({rt::kEnter})  // blank description: stays
      .Type("Radio")
      .Keys({rt::kEnter, rt::kEnter, rt::kEnter})
      .Type("123456")  // more than £99,999.99
      .Keys({rt::kEnter})
      .Check([&] { EXPECT_EQ(data::ITEM.Records(), 2u); })
      .Keys(std::vector<int>(12, rt::kBackspace))
      .Type("99999.99")
      .Keys({rt::kEnter, rt::kEnter, rt::kEnter})
      .Keys({rt::kDel, rt::kDel, rt::kDel, rt::kDel, rt::kDel, rt::kDel,
             rt::kDel, rt::kDel, rt::kEnter})  // acquisition date erased
      .Check([&] { EXPECT_EQ(data::ITEM.Records(), 2u); })
      .Type("01/02/25")
      .Keys({rt::kAcceptKey});
  s.Start();
  const int bells = term().bells();
  GET_ITEM();
  EXPECT_TRUE(s.done());
  EXPECT_EQ(G.ACTION, 0);
  // Three refusals ring the bell: the blank description, 123456 (12,345,600 pence against a limit
  // of 9,999,999) and the erased acquisition date. More bells are allowed.
  EXPECT_GE(term().bells(), bells + 3);
  // After an add the new record is the current one; its pointer is kept so the record can be read
  // back from the file.
  const uint32_t added = data::ITEM.Pointer();
  Stored r = ReadItem(added);
  EXPECT_EQ(r.description, "Radio");
  // 99999.99 is exactly the limit, which the value check still accepts.
  EXPECT_EQ(r.pence, 9999999);
  // The day comes first: 01/02/25 is 1 February 2025. ITE still holds the record ReadItem has just
  // read.
  EXPECT_EQ(ITE.DATE_ACQUIRD.get(), rt::DayNumber(1, 2, 2025));
  EXPECT_EQ(r.update_date, kToday);
}

// A date with a four-digit year is taken as typed; an impossible one is
// refused with its reason on the message line, and stays to be edited.
TEST_F(ItemFormTest, AFourDigitYearIsTakenAndAnImpossibleDateSaysWhy) {
  // Same entry state as for a browse's add: cleared item, room number, related names and ACTION.
  ITE.Clear();
  ITE.ROOM_NO = 1;
  data::ITEM.GetAt(0);
  data::LOC.ROOM_NO = 1;
  data::LOCATION.Get(data::LocationRecord::ROOM_NO_KEY);
  data::OWN.OWNER_ID = 1;
  data::OWNERS.Get(data::OwnersRecord::OWNER_ID_KEY);
  data::COV.TYPE = 1;
  data::COVER.Get(data::CoverRecord::INS_TYPE_KEY);
  G.ACTION = data::kAdd;
  Script s(term());
  s.Type("Radio")
      .Keys({rt::kEnter, rt::kEnter, rt::kEnter})
      .Type("10")
      .Keys({rt::kEnter, rt::kEnter, rt::kEnter})
      .Type("31/02/1999")
      .Keys({rt::kAcceptKey})
      .Check([&] {
        // The reason takes the place of "Record Will be added" on the form's message line.
        EXPECT_TRUE(
            FormText(2, 8, rt::Centre("Not a valid date: dd/mm/yy", 30)));
        EXPECT_EQ(data::ITEM.Records(), 2u);
      })
      .Keys(std::vector<int>(7, rt::kBackspace))  // back to "31/"
      .Type("12/1999")
      .Keys({rt::kAcceptKey});
  s.Start();
  GET_ITEM();
  EXPECT_TRUE(s.done());
  EXPECT_EQ(G.ACTION, 0);
  // Seven backspaces cut the ten characters of "31/02/1999" to "31/", and "12/1999" completes it.
  // No re-read is needed, since ITE holds the record written after an add.
  EXPECT_EQ(ITE.DATE_ACQUIRD.get(), rt::DayNumber(31, 12, 1999));
}

TEST_F(ItemFormTest, AcceptKeyAddsAtOnceWithTheNamesShownLast) {
  // The lamp has no acquisition date: changing it offers and stores today.
  data::ITEM.GetAt(lamp_);
  // Zero is the blank date, which makes ItemForm put today in the field when it opens.
  ITE.DATE_ACQUIRD = 0;
  ASSERT_TRUE(data::ITEM.Change().ok());
  Script s(term());
  s.Keys({rt::kDown, rt::kEnter})
      .Check([&] { EXPECT_TRUE(FormText(10, 14, rt::FormatDate(kToday))); })
      .Keys({rt::kAcceptKey})
      .Keys({rt::kIns})
      .Check([&] {
        EXPECT_TRUE(FormText(2, 8, rt::Centre("Record Will be added", 30)));
        EXPECT_TRUE(FormText(5, 9, "Ann"));
        EXPECT_TRUE(FormText(6, 9, "Kitchen"));
        EXPECT_TRUE(FormText(9, 13, "Contents"));
      })
      .Type("Radio")
      .Keys({rt::kAcceptKey})
      .Check([&] {
        EXPECT_TRUE(TextAt(ListRow(3), 3, "Radio"));
        EXPECT_TRUE(hinv::testing::AttrAt(ListRow(3), 3, 0x1F, 47));
        EXPECT_TRUE(TextAt(24, 41, "        3"));
      })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  data::ITEM.GetAt(lamp_);
  EXPECT_EQ(ITE.DATE_ACQUIRD.get(), kToday);
  // The fixture stored two records, so the added item is the third.
  data::ITEM.GetAt(3);
  EXPECT_EQ(rt::TrimRight(ITE.ITEM.get()), "Radio");
  // The script never typed an owner, room or cover: these identifiers belong to the names the form
  // showed when it opened.
  EXPECT_EQ(ITE.OWNER.get(), 1);
  EXPECT_EQ(ITE.ROOM_NO.get(), 1);
  EXPECT_EQ(ITE.COVER.get(), 1);
  EXPECT_EQ(ITE.DATE_ACQUIRD.get(), kToday);
}

// An Env whose writes fail while `fail` is set.
struct FailingFile : rt::File {
  // Takes over the opened file but only borrows the flag, which must outlive this object. Reading
  // it through a pointer lets a test switch failures on and off while the file is open.
  explicit FailingFile(std::unique_ptr<rt::File> f, const bool* fail)
      : f(std::move(f)), fail(fail) {}
  rt::Status ReadAt(uint64_t o, size_t n, uint8_t* d, size_t* g) override {
    return f->ReadAt(o, n, d, g);
  }
  rt::Status WriteAt(uint64_t o, const uint8_t* src, size_t n) override {
    // Fails before anything reaches the real file, so its contents stay as they were.
    if (*fail) return rt::PosixError(EIO, "ITEM.DAT");
    return f->WriteAt(o, src, n);
  }
  rt::Status Sync() override { return f->Sync(); }
  rt::Status Truncate(uint64_t n) override { return f->Truncate(n); }
  rt::Status Size(uint64_t* n) override { return f->Size(n); }
  rt::Status TryLock() override { return f->TryLock(); }
  std::unique_ptr<rt::File> f;
  const bool* fail;
};
// Passes the work on to the default Env and wraps the files it opens, so they share this object's
// fail flag. It must therefore outlive those files.
struct FailingEnv : rt::Env {
  rt::Status Open(const std::string& path, rt::OpenMode mode,
                  std::unique_ptr<rt::File>* out) override {
    std::unique_ptr<rt::File> f;
    rt::Status s = base->Open(path, mode, &f);
    // On failure out is left untouched and the real status goes back to the caller.
    if (s.ok()) *out = std::make_unique<FailingFile>(std::move(f), &fail);
    return s;
  }
  bool Exists(const std::string& p) override { return base->Exists(p); }
  rt::Status Rename(const std::string& a, const std::string& b) override {
    return base->Rename(a, b);
  }
  rt::Status Remove(const std::string& p) override { return base->Remove(p); }
  rt::Status SyncDir(const std::string& d) override { return base->SyncDir(d); }
  rt::Env* base = rt::Env::Default();
  bool fail = false;
};

TEST_F(ItemFormTest, AFailedWriteKeepsTheFormOpenAndStampsNothing) {
  FailingEnv env;
  // The item file is closed and opened again so that it goes through env. Failures start after
  // that, so opening is not affected.
  data::ITEM.Close();
  rt::DataFile::SetEnv(&env);
  ASSERT_TRUE(data::ITEM.Open().ok());
  env.fail = true;
  Script s(term());
  s.Keys({rt::kEnter})
      .Check([&] { EXPECT_TRUE(FormText(4, 9, "Kettle")); })
      .Keys({rt::kAcceptKey})
      .Check([&] {
        // A failed write brings up the question whether to end the program; 'n' returns to the
        // form.
        EXPECT_NE(hinv::testing::DumpScreen().find("End the program"),
                  std::string::npos);
      })
      .Keys({'n'})
      .Check([&] {
        EXPECT_TRUE(FormText(4, 9, "Kettle"));
        EXPECT_TRUE(FormText(11, 20, "        "));  // no stamp shown
        // WriteItem stamps the buffer before writing and puts the old values back on failure.
        // Without that, today's date would stand here although nothing was stored.
        EXPECT_EQ(ITE.UPDATE_DATE.get(), 0);
        // ACTION becomes 0 when an item is written, so it must still say change here.
        EXPECT_EQ(G.ACTION, data::kChange);
        // Switched off while the form is still open, so later writes in this run succeed.
        env.fail = false;
      })
      .Keys({rt::kRejectKey})
      .Check([&] { EXPECT_TRUE(TextAt(24, 16, "       150.00")); })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  // The open file points into env, a local variable, so it is closed and the default Env restored
  // before env goes away. Reopening then lets the last check read the real file.
  data::ITEM.Close();
  rt::DataFile::SetEnv(rt::Env::Default());
  ASSERT_TRUE(data::ITEM.Open().ok());
  EXPECT_EQ(ReadItem(kettle_).update_date, 0);
}

TEST_F(ItemFormTest, TypedLettersOpenTheOwnerListNearThem) {
  // Bob and Bobby both begin with the typed "bo", so the test shows which of them the list
  // highlights.
  AddOwner("Bob", 2);
  AddOwner("Bobby", 3);
  AddOwner("Carol", 4);
  Script s(term());
  s.Keys({rt::kEnter})
      .Check([&] { EXPECT_TRUE(FormText(5, 9, "Ann")); })
      .Keys({rt::kEnter})
      .Type("bo")
      .Keys({rt::kEnter})  // no owner "bo": the owner list opens near it
      .Keys({rt::kEsc})    // nothing picked: back in the field as typed
      .Check([&] { EXPECT_TRUE(FormText(5, 9, "bo ")); })
      .Keys({rt::kEnter})
      .Keys({rt::kEnter})  // picks the highlighted owner
      .Check([&] {
        // The trailing space tells Bob from Bobby.
        EXPECT_TRUE(FormText(5, 9, "Bob "));
        // A list run by RunBrowse sets ACTION to its own mode and restores the caller's
        // afterwards; the form must still be a change when it is written.
        EXPECT_EQ(G.ACTION, data::kChange);
      })
      .Keys({rt::kAcceptKey})
      .Check([&] { EXPECT_TRUE(TextAt(17, 55, rt::Centre("Bob", 20))); })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  data::ITEM.GetAt(kettle_);
  // Picking a name is not enough: Resolve must also store the owner's identifier in the item, here
  // Bob's 2.
  EXPECT_EQ(ITE.OWNER.get(), 2);
}

TEST_F(ItemFormTest, CalendarKeyOnABlankDisposalDateAndEscLeavesItBlank) {
  Script s(term());
  s.Keys({rt::kEnter})
      .Check([&] { EXPECT_TRUE(FormText(4, 9, "Kettle")); })
      .Keys(std::vector<int>(7, rt::kEnter))  // to the disposal date
      .Keys({rt::kCalendarKey})
      .Check([&] {
        // Today's month name is looked for because a calendar opened on a blank date has no other
        // month to start from. Months count from 1 and the list from 0, hence the subtraction.
        const std::string month = rt::Trim(std::vector<std::string>{
            "January", "February", "March", "April", "May", "June", "July",
            "August", "September", "October", "November",
            "December"}[rt::DateOf(kToday).month - 1]);
        EXPECT_NE(hinv::testing::DumpScreen().find(month), std::string::npos)
            << hinv::testing::DumpScreen();
      })
      .Keys({rt::kEsc})
      .Check([&] { EXPECT_TRUE(FormText(10, 35, "        ")); })
      .Keys({rt::kEnter})  // the write
      .Check([&] { EXPECT_TRUE(TextAt(9, 72, "        ")); })
      .Keys({rt::kEsc});
  s.Start();
  MAIN_ITEMS();
  EXPECT_TRUE(s.done());
  data::ITEM.GetAt(kettle_);
  EXPECT_EQ(ITE.DATE_DESPOSD.get(), 0);
  // The stamp proves the form was written, so the 0 above is a blank disposal date that was
  // stored, not an item left alone.
  EXPECT_EQ(ITE.UPDATE_DATE.get(), kToday);
}

// The list shows Ann's items, and the new one is given to Bob, so it must be stored without
// entering her list or totals.
TEST_F(ItemFormTest, AddingAnItemOfAnotherOwnerLeavesTheOwnerTotals) {
  AddOwner("Bob", 2);
  Script s(term());
  s.Check([&] { EXPECT_TRUE(TextAt(24, 7, "       150.00")); })
      .Keys({rt::kIns})
      .Check([&] { EXPECT_TRUE(FormText(5, 9, "Ann")); })
      .Type("Radio")
      .Keys({rt::kEnter})
      .Type("Bob")
      .Keys({rt::kEnter, rt::kAcceptKey})
      .Check([&] {
        EXPECT_TRUE(TextAt(ListRow(1), 3, "Kettle"));
        EXPECT_TRUE(TextAt(ListRow(3), 3, std::string(35, ' ')));
        EXPECT_TRUE(TextAt(24, 7, "       150.00"));
        EXPECT_TRUE(TextAt(24, 25, "        2"));
        EXPECT_TRUE(TextAt(24, 35, "        3"));
        // Ann has 2 of now 3 items: 66.67, shown without its fraction as 66.
        EXPECT_TRUE(TextAt(23, 48, " 66"));
      })
      .Keys({rt::kEsc});
  s.Start();
  // Owner 1 is Ann. Setting this after the script is built is early enough, since the picker reads
  // it when the browse runs.
  g_pick = 1;
  RunInventoryBrowse([] {
    BrowseMember m = ShowItemsOMember();
    m.picker = [](ref::BrowseMode) {
      data::OWN.OWNER_ID = g_pick;
      return data::OWNERS.Get(data::OwnersRecord::OWNER_ID_KEY).ok();
    };
    return m;
  }());
  EXPECT_TRUE(s.done());
  EXPECT_EQ(data::ITEM.Records(), 3u);
}

// Both keys that leave a list are tried, with a fresh script for each.
TEST_F(ItemFormTest, LeavingTheRoomListReturnsToTheMenuWithActionZero) {
  for (int leave : {int{rt::kEsc}, int{rt::kRejectKey}}) {
    Script s(term());
    s.Check([&] {
       EXPECT_TRUE(hinv::testing::DumpScreen().find("Kitchen") !=
                   std::string::npos);
     }).Keys({leave});
    s.Start();
    G.ACTION = 0;
    ITEMS_IN_RNO();
    EXPECT_TRUE(s.done());
    EXPECT_EQ(G.ACTION, 0);
    // No room was picked, so no item may have been counted for one.
    EXPECT_EQ(G.LOCATION_COUNT, 0);
  }
}

// The road of one typical event, in an empty folder: pick a room in the
// location list (adding it there), add an item to the empty inventory with
// an owner and a cover type that have to be added on the way.
class RoadTest : public testing::FilesTest {};

// "Ann" and "Contents" are typed twice. The first goes into the item form and finds no record; the
// empty list then opens its own form with a cleared buffer, where the name is typed again. After
// that write the list shows the new record, and the next Enter picks it for the item. The record
// counts checked on the way confirm that each nested form wrote before the pick.
TEST_F(RoadTest, FirstItemOfANewRoomWithNewOwnerAndCover) {
  Script s(term());
  // UPDATE_ROOM on an empty file opens its form to add the first room.
  s.Type("Kitchen")
      .Keys({rt::kEnter})
      .Check([&] { EXPECT_EQ(data::LOCATION.Records(), 1u); })
      .Keys({rt::kEnter})  // picks it
      .Check([&] {
        // The empty inventory: the first key opens the item form with the
        // room preset.
        EXPECT_TRUE(TextAt(1, 34, "Location Inventory"));
      })
      .Keys({rt::kEnter})
      .Check([&] {
        EXPECT_TRUE(FormText(6, 9, "Kitchen"));
        // The new item has no acquisition date yet, so the form offers today.
        EXPECT_TRUE(FormText(10, 14, rt::FormatDate(kToday)));
      })
      .Type("Kettle")
      .Keys({rt::kEnter})
      .Type("Ann")
      .Keys({rt::kEnter})  // no such owner: the owner list, empty: its form
      .Type("Ann")
      .Keys({rt::kEnter})
      .Check([&] { EXPECT_EQ(data::OWNERS.Records(), 1u); })
      .Keys({rt::kEnter})  // picks Ann
      .Check([&] { EXPECT_TRUE(FormText(5, 9, "Ann")); })
      .Keys({rt::kEnter})  // Kitchen
      .Type("100")
      .Keys({rt::kEnter, rt::kEnter})
      .Type("Contents")
      .Keys({rt::kEnter})  // no such cover type: the cover list, its form
      .Type("Contents")
      .Keys({rt::kEnter})
      .Check([&] { EXPECT_EQ(data::COVER.Records(), 1u); })
      .Keys({rt::kEnter})              // picks it
      .Keys({rt::kEnter, rt::kEnter})  // the dates: written
      .Check([&] {
        // Screen row 6 is the first list row, where the new item must appear without leaving the
        // inventory.
        EXPECT_TRUE(TextAt(6, 3, "Kettle"));
        EXPECT_TRUE(TextAt(6, 40, "    100.00"));
        EXPECT_TRUE(TextAt(24, 9, "       100.00"));
        EXPECT_TRUE(TextAt(24, 27, "        1"));
        EXPECT_TRUE(TextAt(6, 53, rt::Centre("Kitchen", 25)));
        EXPECT_TRUE(TextAt(12, 55, rt::Centre("Contents", 20)));
        EXPECT_TRUE(TextAt(17, 55, rt::Centre("Ann", 20)));
        EXPECT_TRUE(TextAt(8, 72, rt::FormatDate(kToday)));
        EXPECT_TRUE(TextAt(19, 57, "Record last updated"));
        EXPECT_TRUE(TextAt(20, 64, rt::FormatDate(kToday)));
        EXPECT_TRUE(TextAt(21, 64, "10:30:15"));
      })
      .Keys({rt::kEsc});
  s.Start();
  ITEMS_IN_RNO();
  EXPECT_TRUE(s.done());
  EXPECT_EQ(data::ITEM.Records(), 1u);
}

}  // namespace
}  // namespace hinv::inv
