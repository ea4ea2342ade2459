/*
 * Puts single records into household files through the global buffer of each file. A helper clears
 * the buffer first, so that no field of an earlier record is carried along, then fills it and
 * calls Add on the file, which must be open by then. A failed Add is reported by EXPECT_TRUE,
 * which marks the test as failed but lets it run on, so an id comes back even then.
 */
#include "tests/support/household_records.h"

#include <gtest/gtest.h>

#include "data/files.h"

namespace hinv::testing {

uint8_t AddLocation(const std::string& name, int id) {
  data::LOC.Clear();
  data::LOC.ROOM = name;
  data::LOC.ROOM_NO = static_cast<uint8_t>(id);
  EXPECT_TRUE(data::LOCATION.Add().ok()) << "location " << name;
  // Both casts keep only the low eight bits: an id of 300 would be stored and returned as 44.
  return static_cast<uint8_t>(id);
}

uint8_t AddOwner(const std::string& name, int id) {
  data::OWN.Clear();
  data::OWN.OWNER = name;
  data::OWN.OWNER_ID = static_cast<uint8_t>(id);
  EXPECT_TRUE(data::OWNERS.Add().ok()) << "owner " << name;
  return static_cast<uint8_t>(id);
}

uint8_t AddCover(const std::string& name, int id) {
  data::COV.Clear();
  data::COV.INS_DESC = name;
  data::COV.TYPE = static_cast<uint8_t>(id);
  EXPECT_TRUE(data::COVER.Add().ok()) << "cover " << name;
  return static_cast<uint8_t>(id);
}

uint8_t AddInsurer(const std::string& name, int id) {
  data::INS.Clear();
  data::INS.NAME = name;
  data::INS.INSURER_ID = static_cast<uint8_t>(id);
  EXPECT_TRUE(data::INSURERS.Add().ok()) << "insurer " << name;
  return static_cast<uint8_t>(id);
}

void AddPolicy(const PolicyRecord& p) {
  data::POL.Clear();
  data::POL.POL_NUM = p.number;
  data::POL.INSURER_ID = static_cast<uint8_t>(p.insurer);
  data::POL.COVER_TYPE = static_cast<uint8_t>(p.cover);
  data::POL.XTENT_VALUE = p.sum_insured;
  data::POL.XS = p.excess;
  data::POL.START_DATE = p.start;
  data::POL.END_DATE = p.end;
  EXPECT_TRUE(data::POLICIES.Add().ok()) << "policy " << p.number;
}

}  // namespace hinv::testing
