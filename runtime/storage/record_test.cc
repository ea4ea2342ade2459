/*
 * Checks that packed decimals survive a round trip, and that the typed fields of a record land at
 * fixed offsets, get padded or cut to their width, and take their extreme values from the two
 * fills. Each test builds its own buffer or record, so none depends on another.
 */
#include "runtime/storage/record.h"

#include <gtest/gtest.h>

#include "data/files.h"

namespace hinv::rt {
namespace {

TEST(PackedDecimal, RoundTripsAtEveryWidth) {
  struct Case {
    int64_t value;
    int width;
  };
  // Each byte holds two digits and the sign takes one nibble, so width 4 gives 7 digits and width
  // 6 gives 11: 9999999 and 99999999999 fill them exactly.
  for (Case c : {Case{0, 4}, Case{1, 4}, Case{9999999, 4}, Case{-15000, 4},
                 Case{99999999999, 6}, Case{123456, 6}, Case{-1, 6}}) {
    uint8_t buf[8] = {};
    PackDecimal(c.value, c.width * 2 - 1, buf, c.width);
    EXPECT_EQ(UnpackDecimal(buf, c.width), c.value) << c.value;
  }
}

TEST(PackedDecimal, LaysOutDigitsHighNibbleFirstWithSignLast) {
  uint8_t buf[4];
  PackDecimal(15000, 7, buf, 4);  // 150.00
  EXPECT_EQ(buf[0], 0x00);
  EXPECT_EQ(buf[1], 0x15);
  EXPECT_EQ(buf[2], 0x00);
  EXPECT_EQ(buf[3], 0x0C);
}

TEST(RecordBuffer, FieldsReadAndWriteAtTheirOffsets) {
  data::ItemRecord item;
  item.Clear();
  item.ITEM = "Television";
  item.VALUE = 15000;
  item.DATE_ACQUIRD = 40000;
  item.OWNER = 3;
  EXPECT_EQ(item.ITEM.get(), "Television" + std::string(25, ' '));
  EXPECT_EQ(item.VALUE.get(), 15000);
  EXPECT_EQ(item.DATE_ACQUIRD.get(), 40000);
  EXPECT_EQ(item.data()[61], 3);
  // 40000 is 0x9C40, so this byte must be 0x40.
  EXPECT_EQ(item.data()[53], 40000 & 0xFF);
  item.ITEM = std::string(40, 'x');
  EXPECT_EQ(item.ITEM.get(), std::string(35, 'x'));
  EXPECT_EQ(item.data()[36], 0);  // the value was not overwritten
}

TEST(RecordBuffer, StartsBlank) {
  data::LocationRecord loc;
  EXPECT_EQ(loc.ROOM.get(), std::string(25, ' '));
  EXPECT_EQ(loc.ROOM_NO.get(), 0);
}

TEST(RecordBuffer, LowestAndHighestFillsBracketEveryValue) {
  data::PoliciesRecord pol;
  pol.FillLowest();
  EXPECT_EQ(pol.COVER_TYPE.get(), 0);
  // INT32_MIN is not a run of zero bytes, so a signed field needs its own lowest pattern.
  EXPECT_EQ(pol.START_DATE.get(), INT32_MIN);
  EXPECT_EQ(pol.XTENT_VALUE.get(), -99999999999);
  pol.FillHighest();
  EXPECT_EQ(pol.COVER_TYPE.get(), 255);
  EXPECT_EQ(pol.POL_NUM.get(), std::string(12, '\xFF'));
  EXPECT_EQ(pol.XTENT_VALUE.get(), 99999999999);
}

}  // namespace
}  // namespace hinv::rt
