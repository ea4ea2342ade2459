// The record layouts: the field views take their offsets and widths from
// the FileDefs; the key numbers of the record types are checked here.
#include "data/files.h"

#include <gtest/gtest.h>

#include <string_view>

namespace hinv::data {
namespace {

// The number (from 1) of the key of this name in the layout, 0 if none.
int KeyNumber(const rt::FileDef& def, std::string_view name) {
  for (size_t k = 0; k < def.keys.size(); ++k) {
    if (def.keys[k].name == name) return static_cast<int>(k) + 1;
  }
  return 0;
}

TEST(RecordLayouts, KeyNumbersAreThoseOfTheFileDefs) {
  struct Case {
    const rt::FileDef& def;
    std::string_view name;
    int number;
  };
  const Case cases[] = {
      {ItemDef(), "ITE:ITEM_KEY", ItemRecord::ITEM_KEY},
      {ItemDef(), "ITE:OWNER_KEY", ItemRecord::OWNER_KEY},
      {ItemDef(), "ITE:RNO_KEY", ItemRecord::RNO_KEY},
      {ItemDef(), "ITE:COVER_KEY", ItemRecord::COVER_KEY},
      {InsurersDef(), "INS:INSURER_ID_K", InsurersRecord::INSURER_ID_K},
      {InsurersDef(), "INS:INSURER", InsurersRecord::INSURER},
      {OwnersDef(), "OWN:OWNER_KEY", OwnersRecord::OWNER_KEY},
      {OwnersDef(), "OWN:OWNER_ID_KEY", OwnersRecord::OWNER_ID_KEY},
      {PoliciesDef(), "POL:POL_NUM_INS", PoliciesRecord::POL_NUM_INS},
      {PoliciesDef(), "POL:POL_NUM_K", PoliciesRecord::POL_NUM_K},
      {PoliciesDef(), "POL:COVER_TYPE_K", PoliciesRecord::COVER_TYPE_K},
      {LocationDef(), "LOC:ROOM_NO_KEY", LocationRecord::ROOM_NO_KEY},
      {LocationDef(), "LOC:ROOM_KEY", LocationRecord::ROOM_KEY},
      {CoverDef(), "COV:INS_TYPE_KEY", CoverRecord::INS_TYPE_KEY},
      {CoverDef(), "COV:INS_DESC_KEY", CoverRecord::INS_DESC_KEY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeyNumber(c.def, c.name), c.number) << c.name;
  int keys = 0;
  for (rt::DataFile* f : AllFiles())
    keys += static_cast<int>(f->def().keys.size());
  EXPECT_EQ(keys, static_cast<int>(std::size(cases)))
      << "a key without a number";
}

}  // namespace
}  // namespace hinv::data
