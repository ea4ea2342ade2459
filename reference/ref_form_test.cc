/*
 * Drives the reference forms and browses with typed keys and checks what they leave on the
 * simulated screen, in the record buffers and in the data files. A test stores its records, fills
 * the buffers and G.ACTION as a browse would (or enters through the browse), then calls Drive with
 * the first keys and a list of steps. A step runs once the earlier keys are used up: it checks the
 * screen and returns the keys to go on with. G, the record buffers and the files are global, so
 * the order in which a test fills them matters. After a write the forms leave G.ACTION at 0;
 * otherwise it keeps its value, which many tests read as the outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference/form.h"
#include "reference/forms.h"
#include "reference/procedures.h"
#include "reference/test_fixture.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/storage/data_file.h"
#include "tests/support/fault_env.h"

namespace hinv::ref {
namespace {

using data::COV;
using data::G;
using data::INS;
using data::LOC;
using data::LOCATION;
using data::OWN;
using data::POL;
using data::POLICIES;
using rt::DayNumber;
using testing::DumpScreen;
using testing::ReferenceTest;
using testing::Seq;

// Backspaces that erase a refused text of n characters (after a refusal
// the text stays, the cursor at its end).
Seq Erase(int n) {
  // Returning the Seq lets the caller chain the correction: Erase(7)("KITCHEN") takes back the
  // seven letters of "Kitchen" and types the new name.
  Seq s;
  for (int i = 0; i < n; ++i) s(rt::kBackspace);
  return s;
}

// Positions are counted inside the window on top, from 1, so the expectations do not depend on
// where a window is centred. Row 1 is the border with the title and row 2 the message line.
class FormTest : public ReferenceTest {
 protected:
  // The help keyword of the window on top tells which one it is.
  static std::string Top() { return rt::TopWindow()->help(); }
  static bool CursorAt(int r, int c) {
    return rt::screen().cursor_row() == Row(r) &&
           rt::screen().cursor_col() == Col(c);
  }
  // A form opened as its browse would for an add.
  static void PrepareAdd(rt::DataFile& file) {
    // The buffer is emptied here, so a test must set its record number after this call, not
    // before. Only this file's buffer is cleared: the insurer and cover type buffers keep what
    // they held, and the policy form shows their names.
    file.GetAt(0);
    file.buffer().Clear();
    // A form that writes sets this back to 0. Finding kAdd afterwards therefore means that the
    // form was left without a write.
    G.ACTION = data::kAdd;
  }
};

// The same script runs for both name forms. "Kitchen" and then "KITCHEN" are refused, so the check
// ignores case, and both Enter and the accept key make it. The reject key returns to the browse,
// where Enter opens the stored record for a change.
TEST_F(FormTest, NameFormsRefuseANameInUse) {
  struct Case {
    void (*browse)();
    rt::DataFile* file;
    std::string help;
    int message_col;
  } cases[] = {{UPDATE_ROOM, &data::LOCATION, "get_room", 5},
               {UPDATE_OWNER, &data::OWNERS, "get_owne", 6}};
  AddLocation("Kitchen", 1);
  AddOwner("Kitchen", 1);
  for (const Case& c : cases) {
    int bells = term().bells();
    // Holds what both refusals share. It counts through the captured bells, so each call expects
    // exactly one bell more than the last.
    auto refused = [&] {
      EXPECT_TRUE(InWindow(2, c.message_col, CentreMessage(G.MSG_DUPLICATE)));
      EXPECT_EQ(term().bells(), ++bells);
      // Five rows is the height of both name forms, so the form is still on top after the refusal.
      EXPECT_EQ(rt::TopWindow()->height(), 5) << DumpScreen();
    };
    Drive(
        c.browse, Seq()(rt::kIns)("Kitchen")(rt::kEnter),
        {[&] {
           refused();
           return Erase(7)("KITCHEN")(rt::kAcceptKey);
         },
         [&] {
           refused();
           return Seq()(rt::kRejectKey)(rt::kEnter);
         },
         [&] {
           // Changing a record without altering its name is no duplicate.
           EXPECT_TRUE(InWindow(2, c.message_col, CentreMessage(G.MSG_CHANGE)));
           return Seq()(rt::kEnter)(rt::kEsc);
         }});
    EXPECT_EQ(c.file->Records(), 1u);
    // The two refusals raised the count by two; equality here shows that passing the unchanged
    // name rang no further bell.
    EXPECT_EQ(term().bells(), bells);
  }
}

// The name forms refuse a duplicate with MSG_DUPLICATE; here the file's own error text appears on
// the message line instead. "contents" collides with "Contents", so the key ignores case.
TEST_F(FormTest, ACoverDescriptionInUseFailsAtTheWrite) {
  AddCover("Contents", 1);
  const std::string refused = CentreMessage("Creates Duplicate Key");
  Drive(UPDATE_INS, Seq()(rt::kIns)("contents")(rt::kEnter),
        {[&] {
           EXPECT_TRUE(InWindow(2, 3, refused));
           EXPECT_EQ(Top(), "get_ins");
           // Right after the error the accept key starts no run through the
           // stops: the corrected name is not written yet.
           return Erase(8)("Jewellery")(rt::kAcceptKey);
         },
         [&] {
           EXPECT_EQ(Top(), "get_ins");
           EXPECT_TRUE(InWindow(2, 3, CentreMessage(G.MSG_ADD)));
           // Column 12 follows the label "Cover :", which fills columns 5 to 11. The cursor is
           // back at the start of the name, with the normal message in place of the error.
           EXPECT_TRUE(CursorAt(3, 12));
           EXPECT_EQ(data::COVER.Records(), 1u);
           return Seq()(rt::kEnter);
         },
         [&] {
           EXPECT_EQ(Top(), "update_i");
           return Seq()(rt::kEsc);
         }});
  // Names reads the stored descriptions through the given key, so this checks the file and not the
  // buffer.
  EXPECT_EQ(Names(data::COVER, COV.INS_DESC_KEY, COV.INS_DESC),
            (std::vector<std::string>{"Contents", "Jewellery"}));
}

// The accept key checks only the current field once after the error; the
// next one completes the form as everywhere else.
TEST_F(FormTest, AfterADuplicateTheNextAcceptKeySavesAgain) {
  AddCover("Contents", 1);
  Drive(UPDATE_INS, Seq()(rt::kIns)("contents")(rt::kAcceptKey),
        {[&] {
           EXPECT_TRUE(InWindow(2, 3, CentreMessage("Creates Duplicate Key")));
           return Erase(8)("Jewellery")(rt::kAcceptKey);
         },
         [&] {
           EXPECT_EQ(Top(), "get_ins");
           // Still one record: the corrected name was taken but not written, and it needs the
           // second accept key.
           EXPECT_EQ(data::COVER.Records(), 1u);
           return Seq()(rt::kAcceptKey);
         },
         [&] {
           EXPECT_EQ(Top(), "update_i");
           return Seq()(rt::kEsc);
         }});
  EXPECT_EQ(Names(data::COVER, COV.INS_DESC_KEY, COV.INS_DESC),
            (std::vector<std::string>{"Contents", "Jewellery"}));
}

TEST_F(FormTest, TheAcceptKeyWritesInOneStep) {
  // With no records the browse goes straight to the add form, so no Ins is needed. The first
  // accept key stores "Kitchen", Del and the second one delete it, and the emptied browse offers
  // an add again, which the step sees as MSG_ADD.
  Drive(UPDATE_ROOM, Seq()("Kitchen")(rt::kAcceptKey)(rt::kDel)(rt::kAcceptKey),
        {[&] {
          EXPECT_TRUE(InWindow(2, 5, CentreMessage(G.MSG_ADD)));
          return Seq()(rt::kRejectKey);
        }});
  EXPECT_EQ(LOCATION.Records(), 0u);
}

TEST_F(FormTest, HotKeysTypeTheDateAndTime) {
  // The clock stands at 22/12/26 12:00:00, so the typed values are known beforehand. Each Enter
  // stores one location, and each Ins after it opens the next add.
  Drive(UPDATE_ROOM, Seq()(rt::kDateKey)(rt::kEnter)(rt::kIns)(rt::kTimeKey)(
                         rt::kEnter)(rt::kIns)(rt::kDateTimeKey)(rt::kEnter)(
                         rt::kIns)(rt::kCalendarKey)("Z")(rt::kEnter)
        // After typing, the keys type at the cursor; the calendar key
        // outside a date changes nothing.
        (rt::kIns)("Shed ")(rt::kDateKey)(rt::kEnter)(rt::kIns)("Shed")(
            rt::kCalendarKey)("s")(rt::kEnter)(rt::kEsc));
  EXPECT_EQ(
      Names(LOCATION, LOC.ROOM_KEY, LOC.ROOM),
      (std::vector<std::string>{"12:00:00", "22/12/26", "22/12/26 12:00:00",
                                "Shed 22/12/26", "Sheds", "Z"}));
}

TEST_F(FormTest, LeavingWithoutWritingKeepsAction) {
  // The casts give both elements one type, without which the braced list could not be looped over
  // if the key constants differ in type.
  for (int key : {int(rt::kEsc), int(rt::kRejectKey)}) {
    PrepareAdd(LOCATION);
    // Set after PrepareAdd, which empties the buffer.
    LOC.ROOM_NO = 1;
    Drive(GET_ROOM, Seq()("Hall")(key));
    EXPECT_EQ(G.ACTION, data::kAdd);
    EXPECT_EQ(LOCATION.Records(), 0u);
  }
}

TEST_F(FormTest, AWriteErrorGoesToTheStopServiceAndTheFormStaysOpen) {
  PrepareAdd(LOCATION);
  LOC.ROOM_NO = 1;
  std::string error;
  Drive(GET_ROOM, Seq()("Kitchen"),
        {[&] {
           // Closing the file behind the open form makes the coming write fail. The name is
           // already typed, so Enter goes straight to the write.
           LOCATION.Close();
           return Seq()(rt::kEnter);
         },
         [&] {
           // Kept now so that the next step can compare the form's message line with the same
           // text, after the question has been answered.
           error = rt::ErrorText();
           EXPECT_NE(
               rt::screen().RowText(Row(4)).find("End the program (Y/N)?"),
               std::string::npos)
               << DumpScreen();
           // "n" declines to end the program, and control returns to the form.
           return Seq()('n');
         },
         [&] {
           EXPECT_EQ(Top(), "get_room");
           EXPECT_TRUE(InWindow(2, 5, CentreMessage(error)));
           EXPECT_TRUE(CursorAt(3, 12));
           return Seq()(rt::kRejectKey);
         }});
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(G.ACTION, data::kAdd);
  // The test closed the file itself, so it has to be opened again before its records can be
  // counted.
  ASSERT_TRUE(LOCATION.Open().ok());
  EXPECT_EQ(LOCATION.Records(), 0u);
}

// A write to a file that can only be read (should a form be reached
// anyway) is refused on the message line, without the stop service.
TEST_F(FormTest, AWriteToAFileThatCanOnlyBeReadSaysSoAndTheFormStays) {
  // The order counts: files are closed before the environment is switched, the file is created
  // while the medium can still be written, and it is opened again afterwards so that the form
  // meets it as read-only.
  hinv::testing::FaultEnv env;
  rt::CloseAllFiles();
  rt::DataFile::SetEnv(&env);
  rt::DataFile::SetDirectory("/mem");
  ASSERT_TRUE(LOCATION.Create().ok());
  ASSERT_TRUE(LOCATION.Close().ok());
  env.SetReadOnlyMedium(true);
  ASSERT_TRUE(LOCATION.Open().ok());
  PrepareAdd(LOCATION);
  LOC.ROOM_NO = 1;
  Drive(
      GET_ROOM, Seq()("Kitchen")(rt::kEnter), {[&] {
        EXPECT_EQ(Top(), "get_room");
        EXPECT_TRUE(InWindow(2, 5, CentreMessage(rt::ReadOnlyRefusal().text())))
            << DumpScreen();
        EXPECT_TRUE(CursorAt(3, 12));
        return Seq()(rt::kRejectKey);
      }});
  EXPECT_EQ(G.ACTION, data::kAdd);
  EXPECT_EQ(LOCATION.Records(), 0u);
  // SetEnv was given the address of a local object. The files using it are closed and the pointer
  // is reset before env goes out of scope.
  rt::CloseAllFiles();
  rt::DataFile::SetEnv(nullptr);
}

// A write that fails and cannot be undone either stops with the file's
// refusal, which keeps the first error; after "go on" the form stays with
// the refusal's start on its message line, and nothing was written.
TEST_F(FormTest, AWriteThatCannotBeUndoneStopsWithTheFilesRefusal) {
  using hinv::testing::FaultEnv;
  FaultEnv env;
  rt::CloseAllFiles();
  rt::DataFile::SetEnv(&env);
  rt::DataFile::SetDirectory("/mem");
  ASSERT_TRUE(LOCATION.Create().ok());
  ASSERT_TRUE(LOCATION.Close().ok());
  ASSERT_TRUE(LOCATION.Open().ok());
  // Written before the faults are set, so that they strike the form's add and not this one. It is
  // also the one record that must survive.
  AddLocation("Hall", 1);  // the session's first write
  // The add's sync fails, and so does the cut of its slot.
  env.FailAt({.op = FaultEnv::Op::kSync, .path = "LOCATION.DAT"});
  env.FailAt({.op = FaultEnv::Op::kTruncate, .path = "LOCATION.DAT"});
  PrepareAdd(LOCATION);
  LOC.ROOM_NO = 2;
  // The text holds the instruction, then the first error and its path. The stop service shows all
  // of it, the form's message line only the part up to "HINV".
  const std::string refusal =
      "MUST BE REOPENED: restart HINV: Input/output error: /mem/LOCATION.DAT";
  Drive(GET_ROOM, Seq()("Kitchen")(rt::kEnter),
        {[&] {
           EXPECT_TRUE(InWindow(2, 3, refusal)) << DumpScreen();
           EXPECT_NE(
               rt::screen().RowText(Row(4)).find("End the program (Y/N)?"),
               std::string::npos);
           return Seq()('n');
         },
         [&] {
           EXPECT_EQ(Top(), "get_room");
           EXPECT_TRUE(
               InWindow(2, 5, CentreMessage("MUST BE REOPENED: restart HINV")))
               << DumpScreen();
           return Seq()(rt::kRejectKey);
         }});
  EXPECT_EQ(G.ACTION, data::kAdd);
  EXPECT_EQ(rt::ErrorCode(), rt::kSystemError);
  // Cleared before the file is closed and opened again, so that no fault left over can strike
  // these calls.
  env.ClearFaults();
  ASSERT_TRUE(LOCATION.Close().ok());
  ASSERT_TRUE(LOCATION.Open().ok());
  // Only "Hall" counts after reopening; the failed add of "Kitchen" left no record.
  EXPECT_EQ(LOCATION.Records(), 1u);
  rt::CloseAllFiles();
  rt::DataFile::SetEnv(nullptr);
}

// The order of entry differs from the order of the address lines: name, first and second address
// line, phone, then the third line. Typing "County" after the phone number and finding it in
// ADDRESS3 proves this.
TEST_F(FormTest, InsurerFormAsksForThePhoneAfterTheSecondAddressLine) {
  AddInsurer("Acme", 1);
  PrepareAdd(data::INSURERS);
  INS.INSURER_ID = 2;
  Drive(GET_INSURERS, Seq()("ACME")(rt::kEnter),
        {[&] {
           EXPECT_TRUE(InWindow(2, 16, CentreMessage(G.MSG_DUPLICATE)));
           return Erase(4)("Bravo")(rt::kEnter)("1 High St")(rt::kEnter)(
               "Townsville")(rt::kEnter);
         },
         [&] {
           EXPECT_TRUE(CursorAt(6, 44));
           return Seq()("0123 456")(rt::kEnter)("County")(rt::kAcceptKey);
         }});
  EXPECT_EQ(G.ACTION, 0);
  // Get looks up by the key value in the buffer, so the number is set first. The checks below then
  // read the stored record and not what the form left behind.
  INS.INSURER_ID = 2;
  ASSERT_TRUE(data::INSURERS.Get(INS.INSURER_ID_K).ok());
  EXPECT_EQ(rt::TrimRight(INS.NAME.get()), "Bravo");
  EXPECT_EQ(rt::TrimRight(INS.ADDRESS2.get()), "Townsville");
  EXPECT_EQ(rt::TrimRight(INS.PHONE_NUMBER.get()), "0123 456");
  EXPECT_EQ(rt::TrimRight(INS.ADDRESS3.get()), "County");
}

class PolicyFormTest : public FormTest {
 protected:
  // The base set-up comes first, since the records need its files. Insurers and cover types 1 and
  // 2 are taken here, so an insurer added in a test gets number 3.
  void SetUp() override {
    FormTest::SetUp();
    AddInsurer("Acme Insurance", 1);
    AddInsurer("Zenith", 2);
    AddCover("Contents", 1);
    AddCover("Jewellery", 2);
  }
};

TEST_F(PolicyFormTest, ANewPolicyRunsForAYearFromToday) {
  // The second case has no matching day a year later: 29 February 2028 gives 28 February 2029, not
  // 1 March.
  struct Case {
    int day, month, year;
    std::string start, end;
  } cases[] = {{22, 12, 2026, "22/12/26", "22/12/27"},
               {29, 2, 2028, "29/02/28", "28/02/29"}};
  for (const Case& c : cases) {
    rt::SetFakeClock(DayNumber(c.day, c.month, c.year), 0);
    PrepareAdd(POLICIES);
    Drive(GET_POL, {}, {[&] {
            EXPECT_TRUE(InWindow(7, 47, c.start));
            EXPECT_TRUE(InWindow(9, 47, c.end));
            EXPECT_TRUE(InWindow(10, 32, "        "));
            EXPECT_TRUE(InWindow(2, 14, CentreMessage(G.MSG_ADD)));
            return Seq()(rt::kRejectKey);
          }});
    EXPECT_EQ(POLICIES.Records(), 0u);
  }
  // An existing policy without dates is offered the same; nothing is
  // written when the form is left.
  AddPolicy({.number = "P1", .insurer = 1, .cover = 1});
  // The clock still stands at the last case, 29 February 2028, so that is the start date offered
  // for the policy without dates.
  G.ACTION = data::kChange;
  Drive(GET_POL, {}, {[&] {
          EXPECT_TRUE(InWindow(7, 47, "29/02/28"));
          EXPECT_TRUE(InWindow(4, 14, "Acme Insurance"));
          EXPECT_TRUE(InWindow(8, 14, "Contents"));
          return Seq()(rt::kRejectKey);
        }});
  // Reads the first policy back from the file. The offered date was only shown, so the stored one
  // is still 0.
  POLICIES.SetStart(POL.POL_NUM_K);
  ASSERT_TRUE(POLICIES.Next().ok());
  EXPECT_EQ(POL.START_DATE, 0);
}

TEST_F(PolicyFormTest, ACoverTypeHasOnePolicy) {
  AddPolicy({.number = "P1", .insurer = 1, .cover = 1});
  int bells = 0;
  // The form's stops run: insurer, number, value, start date, cover type, excess, end date,
  // reminder date. The two bare Enters pass value and start date, and the four after "Jewellery"
  // pass the cover type and the last three stops, which completes the form.
  Drive(
      UPDATE_POL,
      Seq()(rt::kIns)("Acme Insurance")(rt::kEnter)("P2")(rt::kEnter)(
          rt::kEnter)(rt::kEnter)("Contents")(rt::kEnter),
      {[&] {
         EXPECT_TRUE(InWindow(2, 14, CentreMessage("Would Create Duplicate")));
         EXPECT_TRUE(CursorAt(8, 22));  // at the end of "Contents"
         bells = term().bells();
         return Erase(8)("Jewellery")(rt::kEnter)(rt::kEnter)(rt::kEnter)(
             rt::kEnter);
       },
       [&] {
         EXPECT_EQ(Top(), "update_p");
         // Changing a policy and passing its own cover type is accepted.
         return Seq()(rt::kCtrlPgUp)(rt::kEnter)(rt::kAcceptKey)(rt::kEsc);
       }});
  // This compares the absolute count taken at the refusal, so it also shows that no earlier key
  // rang.
  EXPECT_EQ(bells, 0);  // no bell for the cover refusal
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(POLICIES.Records(), 2u);
  POL.POL_NUM = "P2";
  ASSERT_TRUE(POLICIES.Get(POL.POL_NUM_K).ok());
  EXPECT_EQ(POL.COVER_TYPE, 2);
  EXPECT_EQ(POL.INSURER_ID, 1);
}

TEST_F(PolicyFormTest, APolicyNumberIsUsedOncePerInsurer) {
  AddPolicy({.number = "P1", .insurer = 1, .cover = 1});
  PrepareAdd(POLICIES);
  // "p1" against the stored "P1": the number is compared without regard to case, within the same
  // insurer.
  Drive(GET_POL, Seq()("Acme Insurance")(rt::kEnter)("p1")(rt::kEnter), {[&] {
          EXPECT_TRUE(InWindow(2, 14, CentreMessage(G.MSG_DUPLICATE)));
          EXPECT_TRUE(CursorAt(5, 16));  // at the end of "p1"
          return Seq()(rt::kRejectKey);
        }});
  EXPECT_EQ(G.ACTION, data::kAdd);
  // Another insurer may use the number.
  PrepareAdd(POLICIES);
  // "Jewellery" is chosen because the first policy already holds "Contents", and a second policy
  // on that cover type would be refused.
  Drive(GET_POL, Seq()("Zenith")(rt::kEnter)("P1")(rt::kEnter)(rt::kEnter)(
                     rt::kEnter)("Jewellery")(rt::kAcceptKey));
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(POL.INSURER_ID, 2);
  EXPECT_EQ(POLICIES.Records(), 2u);
}

TEST_F(PolicyFormTest, AnUnknownInsurerIsLookedUpAndCanBeAdded) {
  // No insurer is called "Ac", so Enter opens the insurer browse to pick from. Ins there opens the
  // insurer form, three windows deep, and each one returns to the one below it.
  Drive(UPDATE_POL, Seq()("Ac")(rt::kEnter),
        {[&] {
           EXPECT_EQ(Top(), "update_i");
           EXPECT_TRUE(InWindow(2, 29, "Select"));
           EXPECT_TRUE(InWindow(5, 2, "Acme Insurance"));
           return Seq()(rt::kIns);
         },
         [&] {
           EXPECT_EQ(Top(), "get_insu");
           return Seq()("Bravo Mutual")(rt::kAcceptKey);
         },
         [&] {
           EXPECT_EQ(Top(), "update_i");
           // The new name sorts between Acme Insurance on row 5 and Zenith. The highlighted bar
           // must rest on it, since the next Enter picks the row under the bar.
           EXPECT_TRUE(InWindow(6, 2, "Bravo Mutual"));
           EXPECT_EQ(rt::screen().Attr(Row(6), Col(2)),
                     rt::TopWindow()->bar_attr());
           return Seq()(rt::kEnter);
         },
         [&] {
           EXPECT_TRUE(InWindow(4, 14, "Bravo Mutual"));
           EXPECT_TRUE(CursorAt(5, 14));
           return Seq()("X1")(rt::kEnter)("500")(rt::kEnter)(rt::kEnter)(
               "Contents")(rt::kAcceptKey);
         },
         [&] {
           EXPECT_EQ(Top(), "update_p");
           EXPECT_TRUE(InWindow(5, 3, "X1"));
           return Seq()(rt::kEsc);
         }});
  POLICIES.SetStart(POL.POL_NUM_K);
  ASSERT_TRUE(POLICIES.Next().ok());
  EXPECT_EQ(POL.INSURER_ID, 3);
  EXPECT_EQ(POL.COVER_TYPE, 1);
  // Amounts are kept in hundredths: the typed 500 is stored as 50000.
  EXPECT_EQ(POL.XTENT_VALUE, 50000);
  INS.NAME = "Bravo Mutual";
  ASSERT_TRUE(data::INSURERS.Get(INS.INSURER).ok());
  EXPECT_EQ(INS.INSURER_ID, 3);
}

TEST_F(PolicyFormTest, TheShownNamesLinkWithoutALookUp) {
  // The buffers show an insurer and a cover type; passing the fields with
  // Enter links them. A name nobody has, left unpicked, stays in the field.
  INS.INSURER_ID = 2;
  // Loads Zenith into the insurer buffer, and the lines below load Jewellery into the cover
  // buffer. PrepareAdd then clears the policy buffer only, so both names are still there for the
  // form to show.
  data::INSURERS.Get(INS.INSURER_ID_K);
  COV.TYPE = 2;
  data::COVER.Get(COV.INS_TYPE_KEY);
  PrepareAdd(POLICIES);
  Drive(GET_POL, Seq()("Q")(rt::kEnter),
        {[&] {
           EXPECT_EQ(Top(), "update_i");
           return Seq()(rt::kEsc);
         },
         [&] {
           // The policy form has no help keyword, so an empty string means it is on top again.
           EXPECT_EQ(Top(), "");
           EXPECT_TRUE(InWindow(4, 14, "Q "));
           EXPECT_EQ(rt::TrimRight(INS.NAME.get()), "Q");
           EXPECT_TRUE(CursorAt(4, 15));  // after "Q"
           // "zenith" matches despite its case, so no browse opens. The Enters after "Z1" pass
           // number, value, start date and cover type; the last of them links the Jewellery
           // already shown, with nothing typed there.
           return Erase(1)("zenith")(rt::kEnter)("Z1")(rt::kEnter)(rt::kEnter)(
               rt::kEnter)(rt::kEnter)(rt::kAcceptKey);
         }});
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(POL.INSURER_ID, 2);
  EXPECT_EQ(POL.COVER_TYPE, 2);
}

// Each refusal must leave the typed text in place, so the test corrects it with backspaces instead
// of typing it all again.
TEST_F(PolicyFormTest, AmountsOutOfRangeAreRefusedWithTheBell) {
  PrepareAdd(POLICIES);
  int bells = term().bells();
  Drive(GET_POL,
        Seq()("Acme Insurance")(rt::kEnter)("P9")(rt::kEnter)("9999999.91")(
            rt::kEnter),
        {[&] {
           EXPECT_EQ(term().bells(), ++bells);
           // The refused amount stays as typed, the cursor at its end.
           EXPECT_TRUE(InWindow(7, 14, "9999999.91"));
           EXPECT_TRUE(CursorAt(7, 24));
           // A minus sign cannot be typed into an amount.
           return Seq()('-');
         },
         [&] {
           EXPECT_EQ(term().bells(), ++bells);
           EXPECT_TRUE(CursorAt(7, 24));
           // Erasing the last digit leaves 9999999.9, stored as 999999990, which is accepted. The
           // refused 9999999.91 is just one hundredth more, so this pins the upper limit of the
           // value.
           return Erase(1)(rt::kEnter)(rt::kEnter)("Contents")(rt::kEnter)(
               "10000")(rt::kEnter);
         },
         [&] {
           // Five digits do not fit the excess: the text stays for editing.
           EXPECT_GT(term().bells(), bells);
           EXPECT_TRUE(InWindow(9, 14, "10000 "));
           return Seq()(rt::kBackspace)(rt::kBackspace)(rt::kBackspace)(
               rt::kBackspace)(rt::kBackspace)("9999.99")(rt::kEnter)(
               rt::kEnter)(rt::kEnter);
         }});
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(POL.XTENT_VALUE, 999999990);
  // 9999.99 is stored as 999999 hundredths and fits; the refused 10000 would have been 1000000.
  EXPECT_EQ(POL.XS, 999999);
}

TEST_F(PolicyFormTest, TheAcceptKeyRefusesAnImpossibleDate) {
  PrepareAdd(POLICIES);
  int bells = term().bells();
  Drive(GET_POL,
        Seq()("Acme Insurance")(rt::kEnter)("P5")(rt::kEnter)(rt::kEnter)(
            "31/02/26")(rt::kAcceptKey),
        {[&] {
          EXPECT_EQ(term().bells(), bells + 1);
          EXPECT_TRUE(
              InWindow(2, 14, CentreMessage("Not a valid date: dd/mm/yy")));
          EXPECT_EQ(POLICIES.Records(), 0u);
          // The date stays, the cursor on its last cell, for editing.
          EXPECT_TRUE(InWindow(7, 47, "31/02/26"));
          // The date fills its eight cells, columns 47 to 54, so the cursor rests on the last one
          // and not behind it as in an amount. Eight backspaces still clear the whole field.
          EXPECT_TRUE(CursorAt(7, 54));
          // A date without leading zeros is accepted: "1/3/26" is 1 March 2026.
          return Erase(8)("1/3/26")(rt::kAcceptKey);
        }});
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(POL.START_DATE, DayNumber(1, 3, 2026));
}

TEST_F(PolicyFormTest, TheCalendarKeyPicksADate) {
  AddPolicy({.number = "P1", .insurer = 1, .cover = 1});
  // The record just added is still the current one, so Change gives it a start date far from
  // today. That separates the field's date from the clock's.
  POL.START_DATE = DayNumber(1, 6, 2020);
  ASSERT_TRUE(POLICIES.Change().ok());
  G.ACTION = data::kChange;
  Drive(GET_POL, Seq()(rt::kEnter)(rt::kEnter)(rt::kEnter)(rt::kCalendarKey),
        {[&] {
           EXPECT_EQ(Top(), "INCLCAL");
           EXPECT_TRUE(InWindow(2, 9, "December  2026"));
           // The calendar opens on today's month although the field holds 01/06/20. Ins takes it
           // to the field's date, Right moves one day on, and Enter puts 02/06/20 into the field.
           return Seq()(rt::kIns)(rt::kRight)(rt::kEnter);
         },
         [&] {
           EXPECT_TRUE(InWindow(7, 47, "02/06/20"));
           EXPECT_TRUE(CursorAt(7, 47));
           // The calendar on the reminder date, left with Esc.
           return Seq()(rt::kEnter)(rt::kEnter)(rt::kEnter)(rt::kEnter)(
               rt::kCalendarKey)(rt::kPgDn)(rt::kEsc);
         },
         [&] {
           EXPECT_TRUE(InWindow(10, 32, "        "));
           return Seq()(rt::kAcceptKey);
         }});
  EXPECT_EQ(G.ACTION, 0);
  POLICIES.SetStart(POL.POL_NUM_K);
  ASSERT_TRUE(POLICIES.Next().ok());
  EXPECT_EQ(POL.START_DATE, DayNumber(2, 6, 2020));
  // The policy had no end date, so the form offered one a year from today, 22/12/26, and not a
  // year from the start date picked. It was stored with the rest.
  EXPECT_EQ(POL.END_DATE, DayNumber(22, 12, 2027));
  // Esc left the calendar without a choice, so paging in it changed nothing and the reminder date
  // stays empty.
  EXPECT_EQ(POL.REM_DATE, 0);
}

// Every form's window: size, shadow, help keyword and fixed texts.
TEST_F(FormTest, EveryFormHasItsLayout) {
  struct Text {
    int row, col;
    std::string utf8;
  };
  // An empty help text stands for a form without a keyword, as the policy form is. It is also the
  // one window here without a shadow.
  struct Case {
    void (*form)();
    rt::DataFile* file;
    int height, width;
    bool shadow;
    const char* help;
    std::vector<Text> texts;
  } cases[] = {
      {GET_ROOM,
       &LOCATION,
       5,
       37,
       true,
       "get_room",
       {{1, 11, "│Location update╞"},
        {3, 3, "LOCATION:"},
        {4, 11, "LOCATION ID#:"},
        {4, 25, "  0"}}},
      {GET_OWNER,
       &data::OWNERS,
       5,
       39,
       true,
       "get_owne",
       {{1, 13, "╡ Owner update ╞"},
        {3, 2, "Owner:"},
        {4, 14, "Owner Id :"},
        {4, 25, "  0"}}},
      {GET_INS,
       &data::COVER,
       5,
       34,
       true,
       "get_ins",
       {{1, 7, "╡Insurance Cover Update╞"},
        {3, 5, "Cover :"},
        {4, 14, "Type :"},
        {4, 20, "  0"}}},
      {GET_INSURERS,
       &data::INSURERS,
       18,
       60,
       true,
       "get_insu",
       {{4, 4, "INSURER :"},
        {5, 4, "ADDRESS :"},
        {5, 44, "PHONE NUMBER:"},
        {12, 4, "CONTACT :"}}},
      {GET_POL,
       &POLICIES,
       11,
       55,
       false,
       "",
       {{3, 26, "Policy"},
        {4, 4, "INSURER :"},
        {5, 4, "POLICY #:"},
        {6, 26, "Cover"},
        {7, 4, "VALUE   :        £0.00"},
        {7, 30, "INCEPTION DATE : 22/12/26"},
        {8, 4, "Type    :"},
        {9, 4, "Excess  :     £0.00"},
        {9, 29, "EXPIRATION DATE : 22/12/27"},
        {10, 17, "Reminder date:"}}},
  };
  for (const Case& c : cases) {
    // The emptied buffer gives the fixed texts known values, such as the number "  0" and the
    // amounts of £0.00.
    PrepareAdd(*c.file);
    Drive(c.form, {}, {[&] {
            const rt::Window& w = *rt::TopWindow();
            EXPECT_EQ(w.help(), c.help);
            EXPECT_EQ(w.height(), c.height) << c.help;
            EXPECT_EQ(w.width(), c.width) << c.help;
            // Centred; the shadow is the cell below the bottom-right corner.
            EXPECT_EQ(w.row(), (25 - c.height) / 2 + 1) << c.help;
            // Worked for the location form, 5 by 37 on a screen of 25 by 80: row (25 - 5) / 2 + 1
            // = 11 and column (80 - 37) / 2 + 1 = 22, with the halves rounded down.
            EXPECT_EQ(w.col(), (80 - c.width) / 2 + 1) << c.help;
            // Attribute 0x08 is dark grey on black in text-mode colours, which marks a shadowed
            // cell; any other value means no shadow.
            const uint8_t below =
                rt::screen().Attr(w.row() + c.height, w.col() + c.width);
            EXPECT_EQ(below == 0x08, c.shadow) << c.help;
            for (const Text& t : c.texts) {
              EXPECT_TRUE(InWindow(t.row, t.col, t.utf8)) << c.help;
            }
            return Seq()(rt::kRejectKey);
          }});
  }
}

TEST(ReferenceHelp, EveryKeywordHasASection) {
  std::string dir = __FILE__;
  // Keeps the directory with its closing slash, so the help file is found beside this source.
  // Without a slash rfind gives npos, npos + 1 wraps to 0, and the plain file name is used.
  dir.resize(dir.rfind('/') + 1);
  rt::SetHelpFile(dir + "reference.hlp");
  // Keywords have at most eight characters, so longer names are cut: GET_INSURERS is looked up as
  // "get_insu".
  for (const char* keyword :
       {"update_r", "get_owne", "update_i", "update_p", "get_room", "ROOM",
        "OWNER", "get_ins", "ins_desc", "get_insu", "ins_nam", "pol_num",
        "XT_VALUE", "start_da", "XS"}) {
    EXPECT_FALSE(rt::HelpText(keyword).empty()) << keyword;
  }
  // The help file name outlives this test, so it is set to HINV_1.HLP again for the tests that run
  // after it.
  rt::SetHelpFile("HINV_1.HLP");
}

}  // namespace
}  // namespace hinv::ref
