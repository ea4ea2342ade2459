// The household model against real files in a fresh folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/files.h"
#include "household/dimensions.h"
#include "household/items.h"
#include "household/policies.h"
#include "household/references.h"
#include "runtime/base/values.h"
#include "tests/support/household_records.h"
#include "tests/support/temp_dir.h"

namespace hinv::household {
namespace {

using data::COV;
using data::INS;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;
using testing::AddCover;
using testing::AddInsurer;
using testing::AddLocation;
using testing::AddOwner;
using testing::AddPolicy;

// Each test gets a new folder and newly created, empty files. The record buffers (ITE, LOC, OWN,
// POL and so on) are shared by the model and the tests, so a test can see what a call left in
// them.
class HouseholdTest : public ::testing::Test {
 protected:
  // The directory must be set before Create, so that the files land in this test's folder. The
  // buffers outlive a test, hence each is cleared, or values from the last test would leak in.
  void SetUp() override {
    rt::DataFile::SetDirectory(dir_.path());
    for (rt::DataFile* f : data::AllFiles()) {
      ASSERT_TRUE(f->Create().ok()) << f->def().label;
      f->buffer().Clear();
    }
  }
  // This runs before dir_ is destroyed, so the files are closed while their folder still exists.
  void TearDown() override { rt::CloseAllFiles(); }

  // The new record is left in ITE and as the file's current record, which later steps rely on.
  // Numbers are narrowed to a byte, so pass 0 to 255. A failed ASSERT here ends only this helper,
  // not the calling test.
  static void AddItem(const std::string& name, int64_t pence, int room,
                      int cover, int owner) {
    ITE.Clear();
    ITE.ITEM = name;
    ITE.VALUE = pence;
    ITE.ROOM_NO = static_cast<uint8_t>(room);
    ITE.COVER = static_cast<uint8_t>(cover);
    ITE.OWNER = static_cast<uint8_t>(owner);
    ASSERT_TRUE(data::ITEM.Add().ok()) << name;
  }
  // Delete acts on the current record, so FindById has to succeed first.
  static void DeleteWhere(const NumberedFile& f, int id) {
    ASSERT_TRUE(FindById(f, static_cast<uint8_t>(id)).ok());
    ASSERT_TRUE(f.file->Delete().ok());
  }
  // A small household: items in three locations, two covers, two owners.
  void AddHousehold() {
    AddItem("Table", 15000, 1, 1, 1);
    // This name and "Chair" below differ only in case and share cover 2, so they show how equal
    // keys are ordered.
    AddItem("chair", 2500, 1, 2, 2);
    AddItem("Bed", 40000, 2, 1, 1);
    AddItem("Armchair", 9999, 1, 1, 2);
    AddItem("Chair", 2501, 3, 2, 1);
    AddItem("Lamp", 1, 2, 2, 2);
  }
  // Uses EXPECT, since ASSERT cannot be used in a function that returns a value.
  std::vector<std::string> Walk(Dimension d, uint8_t id) {
    std::vector<std::string> names;
    EXPECT_TRUE(ForEachItem(d, id, [&] {
                  names.push_back(rt::TrimRight(ITE.ITEM.get()));
                  return true;
                }).ok());
    return names;
  }

  hinv::testing::TempDir dir_;
};

using Names = std::vector<std::string>;

// The expected order ignores case: by bytes, "chair" would follow "Table". The two chairs of cover
// 2 come in the order they were added, where a byte comparison would put "Chair" first. The
// description walk has no group, so its id of 7 has no effect and all six items appear.
TEST_F(HouseholdTest, WalksTheItemsOfOneGroupInDescriptionOrder) {
  AddHousehold();
  struct Case {
    Dimension d;
    uint8_t id;
    Names expected;
  };
  const Case cases[] = {
      {Dimension::kLocation, 1, {"Armchair", "chair", "Table"}},
      {Dimension::kLocation, 2, {"Bed", "Lamp"}},
      {Dimension::kLocation, 3, {"Chair"}},
      {Dimension::kLocation, 4, {}},
      {Dimension::kCover, 1, {"Armchair", "Bed", "Table"}},
      {Dimension::kCover, 2, {"chair", "Chair", "Lamp"}},
      {Dimension::kOwner, 2, {"Armchair", "chair", "Lamp"}},
      {Dimension::kDescription,
       7,
       {"Armchair", "Bed", "chair", "Chair", "Lamp", "Table"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Walk(c.d, c.id), c.expected)
        << Info(c.d).name << " " << int{c.id};
    if (c.d != Dimension::kDescription) {
      // A walk ends by reading one item too many: after "Table" in location 1 it reads "Bed" of
      // location 2. ForEachItem therefore puts the group's number back in the buffer.
      EXPECT_EQ(ItemId(c.d), c.id) << "the buffer keeps the group";
    }
  }
}

// Cover 2 runs chair, Chair, Lamp. The visitor returns true at 1 and false at 2, so no third read
// happens, the buffer stays on "Chair" and the early stop still counts as success.
TEST_F(HouseholdTest, AWalkStopsWhenTheVisitorSaysSo) {
  AddHousehold();
  int seen = 0;
  EXPECT_TRUE(
      ForEachItem(Dimension::kCover, 2, [&] { return ++seen < 2; }).ok());
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(rt::TrimRight(ITE.ITEM.get()), "Chair");
}

// Covers both ways TotalOf adds up: a run of one key for a group, and every stored item for
// kDescription, where 70,001 and 19,999,998 pence make 20,069,999. A group without items, such as
// location 9, gives zeros and success.
TEST_F(HouseholdTest, TotalsAreExactPence) {
  AddHousehold();
  AddItem("Painting", 9'999'999, 4, 3, 1);  // the largest item value
  AddItem("Statue", 9'999'999, 4, 3, 1);
  struct Case {
    Dimension d;
    uint8_t id;
    int64_t pence;
    int64_t count;
  };
  const Case cases[] = {
      {Dimension::kLocation, 1, 15000 + 2500 + 9999, 3},
      {Dimension::kCover, 2, 2500 + 2501 + 1, 3},
      {Dimension::kOwner, 2, 2500 + 9999 + 1, 3},
      {Dimension::kLocation, 4, 19'999'998, 2},
      {Dimension::kLocation, 9, 0, 0},
      {Dimension::kDescription, 0,
       15000 + 2500 + 40000 + 9999 + 2501 + 1 + 19'999'998, 8},
  };
  for (const Case& c : cases) {
    Totals t;
    ASSERT_TRUE(TotalOf(c.d, c.id, &t).ok());
    EXPECT_EQ(t.pence, c.pence) << Info(c.d).name << " " << int{c.id};
    EXPECT_EQ(t.count, c.count) << Info(c.d).name << " " << int{c.id};
  }
}

// Counting walks the same file and buffer the form is editing. Both the unsaved text and the
// record pointer are checked, because KeepRecord restores them in separate steps: rereading the
// record alone would lose the edit.
TEST_F(HouseholdTest, CountingItemsKeepsTheItemBeingEdited) {
  AddHousehold();
  ITE.ITEM = "Bed";
  ASSERT_TRUE(data::ITEM.Get(data::ItemRecord::ITEM_KEY).ok());
  const uint32_t current = data::ITEM.Pointer();
  ITE.ITEM = "Bed, edited but not saved";
  int64_t count = 0;
  ASSERT_TRUE(CountItemsUsing(Dimension::kLocation, 1, &count).ok());
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(CountItemsUsing(Dimension::kCover, 2, &count).ok());
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(CountItemsUsing(Dimension::kOwner, 5, &count).ok());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rt::TrimRight(ITE.ITEM.get()), "Bed, edited but not saved");
  EXPECT_EQ(data::ITEM.Pointer(), current);
}

TEST_F(HouseholdTest, FindsReferenceRecordsByNameAsTheKeyCompares) {
  AddLocation("Kitchen", 1);
  AddOwner("Ann", 4);
  AddInsurer("Acme Mutual", 2);
  EXPECT_TRUE(FindByName(Dimension::kLocation, "KITCHEN").ok());
  EXPECT_EQ(LOC.ROOM_NO.get(), 1);
  // Trailing spaces do not count in the comparison, and neither does case.
  EXPECT_TRUE(FindByName(Dimension::kOwner, "ann  ").ok());
  EXPECT_EQ(OWN.OWNER_ID.get(), 4);
  EXPECT_TRUE(FindByName(NumberedFiles()[3], "acme mutual").ok());
  EXPECT_EQ(INS.INSURER_ID.get(), 2);
  // The whole name has to match; the start of one is not enough.
  EXPECT_EQ(FindByName(Dimension::kLocation, "Kitch").code(),
            rt::kRecordNotFound);
  // Each dimension searches its own file, so a location's name is not found among the covers.
  EXPECT_EQ(FindByName(Dimension::kCover, "Kitchen").code(),
            rt::kRecordNotFound);
  EXPECT_EQ(FindByName(Dimension::kDescription, "Kitchen").code(),
            rt::kRecordNotFound);
}

TEST_F(HouseholdTest, NamesADeletedRecordAsDeleted) {
  AddLocation("Kitchen", 1);
  AddLocation("Loft", 2);
  AddItem("Table", 100, 2, 0, 0);
  DeleteWhere(*Info(Dimension::kLocation).reference, 2);
  EXPECT_EQ(rt::TrimRight(NameOf(Dimension::kLocation, 1)), "Kitchen");
  EXPECT_EQ(rt::TrimRight(LOC.ROOM.get()), "Kitchen");
  // The number comes from the item in ITE, which AddItem left in location 2, the one just deleted.
  EXPECT_EQ(NameForItem(Dimension::kLocation), kDeletedName);
  EXPECT_EQ(rt::TrimRight(LOC.ROOM.get()), "") << "the buffer is cleared";
  // Number 0 means no reference and gives a blank, while 9, a number without a record, gives the
  // deleted name.
  EXPECT_EQ(rt::Trim(NameOf(Dimension::kOwner, 0)), "") << "no owner at all";
  EXPECT_EQ(NameOf(Dimension::kCover, 9), kDeletedName);
  EXPECT_EQ(NameOf(Dimension::kDescription, 1), "");
}

// A number is free only when no record has it and nothing refers to it. The steps build on each
// other, so moving one changes the later numbers.
TEST_F(HouseholdTest, NextIdTakesTheLowestNumberNothingUses) {
  const NumberedFile& rooms = *Info(Dimension::kLocation).reference;
  const NumberedFile& covers = *Info(Dimension::kCover).reference;
  const NumberedFile& insurers = NumberedFiles()[3];
  uint8_t id = 0;
  ASSERT_TRUE(NextId(data::LOCATION, &id).ok());
  EXPECT_EQ(id, 1) << "an empty file";

  AddLocation("Kitchen", 1);
  AddLocation("Hall", 2);
  AddLocation("Loft", 5);
  ASSERT_TRUE(NextId(data::LOCATION, &id).ok());
  EXPECT_EQ(id, 3) << "a gap";

  // A deleted location that items still use keeps its number.
  AddItem("Table", 100, 3, 0, 0);
  ASSERT_TRUE(NextId(data::LOCATION, &id).ok());
  EXPECT_EQ(id, 4);
  AddItem("Chair", 100, 4, 0, 0);
  DeleteWhere(rooms, 2);
  ASSERT_TRUE(NextId(data::LOCATION, &id).ok());
  EXPECT_EQ(id, 2) << "no item uses the deleted number";
  AddItem("Rug", 100, 2, 0, 0);
  ASSERT_TRUE(NextId(data::LOCATION, &id).ok());
  // Records hold 1 and 5 and items hold 2, 3 and 4, so 6 is the lowest left.
  EXPECT_EQ(id, 6);

  // Covers are held by items and by policies; insurers by policies.
  AddCover("Contents", 1);
  // No records exist for insurer 1 and cover 2; the policy alone holds those numbers.
  AddPolicy({.number = "P-1", .insurer = 1, .cover = 2});
  ASSERT_TRUE(NextId(data::COVER, &id).ok());
  EXPECT_EQ(id, 3);
  AddInsurer("Acme", 2);
  ASSERT_TRUE(NextId(data::INSURERS, &id).ok());
  EXPECT_EQ(id, 3);
  DeleteWhere(covers, 1);
  DeleteWhere(insurers, 2);
  ASSERT_TRUE(NextId(data::COVER, &id).ok());
  // Cover 1 is free again because the items above have cover 0 and the policy has cover 2.
  EXPECT_EQ(id, 1);
  ASSERT_TRUE(NextId(data::INSURERS, &id).ok());
  EXPECT_EQ(id, 2);

  EXPECT_FALSE(NextId(data::POLICIES, &id).ok()) << "policies have no number";
}

TEST_F(HouseholdTest, NextIdKeepsTheRecordsBeingEditedAndSaysWhenNoneIsLeft) {
  // Owners 1 to 200 are taken by records and 201 to 255 only by items, so both sources must be
  // consulted to find the range full.
  for (int id = 1; id <= 200; ++id) AddOwner("Owner " + std::to_string(id), id);
  for (int id = 201; id <= 255; ++id) AddItem("Thing", 1, 0, 0, id);
  AddItem("Edited", 5, 0, 0, 1);
  const uint32_t current = data::ITEM.Pointer();
  ITE.ITEM = "Edited, not saved";
  OWN.Clear();
  OWN.OWNER = "New owner";
  // Starts at 9 to show that a failing NextId sets the number to 0.
  uint8_t id = 9;
  const rt::Status s = NextId(data::OWNERS, &id);
  EXPECT_EQ(s.code(), kNoIdentifierLeft);
  EXPECT_EQ(s.text(), "All 255 numbers are in use");
  EXPECT_EQ(id, 0);
  EXPECT_EQ(rt::TrimRight(ITE.ITEM.get()), "Edited, not saved");
  EXPECT_EQ(data::ITEM.Pointer(), current);
  EXPECT_EQ(rt::TrimRight(OWN.OWNER.get()), "New owner");

  ITE.OWNER = 230;
  ASSERT_TRUE(data::ITEM.GetAt(current).ok());
  ASSERT_TRUE(data::ITEM.Delete().ok());
  // Owner 1 is still a record; 230 is still held by another item.
  EXPECT_EQ(NextId(data::OWNERS, &id).code(), kNoIdentifierLeft);
}

// Both end dates are inside the cover: the day before the start and the day after the end are not.
// A date of 0 sets no limit, so cover 2 is in force even 999 days before the other policy starts.
TEST_F(HouseholdTest, APolicyIsInForceFromInceptionToExpiry) {
  const int32_t start = rt::DayNumber(1, 4, 2026);
  const int32_t end = rt::DayNumber(31, 3, 2027);
  AddPolicy({.number = "HOME-1",
             .insurer = 1,
             .cover = 1,
             .start = start,
             .end = end});
  AddPolicy(
      {.number = "OPEN-2", .insurer = 1, .cover = 2, .start = 0, .end = 0});
  ASSERT_TRUE(PolicyFor(1).ok());
  EXPECT_EQ(rt::TrimRight(POL.POL_NUM.get()), "HOME-1");
  EXPECT_EQ(PolicyFor(3).code(), rt::kRecordNotFound);
  // A failed lookup must not leave HOME-1 in the buffer, where it could pass for cover 3's policy.
  EXPECT_EQ(rt::TrimRight(POL.POL_NUM.get()), "") << "cleared";
  struct Case {
    uint8_t cover;
    int32_t day;
    bool in_force;
  };
  const Case cases[] = {
      {1, start - 1, false}, {1, start, true},       {1, end, true},
      {1, end + 1, false},   {2, start - 999, true}, {3, start, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolicyInForce(c.cover, c.day), c.in_force)
        << int{c.cover} << " on " << rt::FormatDate(c.day);
  }
}

}  // namespace
}  // namespace hinv::household
