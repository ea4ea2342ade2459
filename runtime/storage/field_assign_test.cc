// Assigning one field view to another copies the value between buffers.
#include <gtest/gtest.h>

#include "data/files.h"

namespace hinv::data {
namespace {

TEST(FieldAssign, CopiesTheValueNotTheView) {
  ITE.Clear();
  LOC.Clear();
  POL.Clear();
  INS.Clear();
  LOC.ROOM_NO = 7;
  ITE.ROOM_NO = LOC.ROOM_NO;
  LOC.ROOM_NO = 9;
  EXPECT_EQ(ITE.ROOM_NO.get(), 7);
  ITE.ROOM_NO = 3;  // still writes the item buffer
  EXPECT_EQ(LOC.ROOM_NO.get(), 9);

  POL.START_DATE = 40000;
  POL.END_DATE = POL.START_DATE;
  POL.START_DATE = 1;
  EXPECT_EQ(POL.END_DATE.get(), 40000);

  POL.XTENT_VALUE = 123456;
  ITE.VALUE = POL.XS;
  POL.XS = POL.XTENT_VALUE;
  EXPECT_EQ(POL.XS.get(), 123456);
  EXPECT_EQ(ITE.VALUE.get(), 0);

  LOC.ROOM = "Kitchen";
  INS.NAME = LOC.ROOM;
  LOC.ROOM = "Hall";
  EXPECT_EQ(INS.NAME.get().substr(0, 8), "Kitchen ");
  EXPECT_EQ(INS.NAME.get().size(), 40u);
}

}  // namespace
}  // namespace hinv::data
