/*
 * Describes six data files of fixed-length records as tables of fields and keys, then ties each
 * layout to one global record buffer and one DataFile. Each layout is a function-local static
 * built on the first call, so a global in another source file can ask for it during start-up,
 * whichever file is initialised first. Each DataFile is given the address of its buffer, so the
 * two stay paired for the whole run.
 */
#include "data/files.h"

namespace hinv::data {

using rt::FieldType;

namespace {
constexpr uint8_t kDupKey = 0x30;
constexpr uint8_t kUniqueKey = 0x20;
constexpr uint8_t kCoverKey = 0x60;
}  // namespace

// A field row gives type, byte offset and size, and the last field ends at the record length: 66 +
// 4 = 70. Keys name their fields by position, counted from 1: {8, 2} is OWNER, then ITEM.
// Inserting or moving a field row therefore changes what the key numbers point to.
const rt::FileDef& ItemDef() {
  static const rt::FileDef def{
      "ITEM", "ITEM.DAT", "ITE", 0xA0, 70,
      {
          {"ITE:ROOM_NO", FieldType::kByte, 0, 1},
          {"ITE:ITEM", FieldType::kString, 1, 35},
          {"ITE:VALUE", FieldType::kDecimal, 36, 4, 5, 2},
          {"ITE:COVER", FieldType::kByte, 40, 1},
          {"ITE:SER_NO", FieldType::kString, 41, 12},
          {"ITE:DATE_ACQUIRD", FieldType::kLong, 53, 4},
          {"ITE:DATE_DESPOSD", FieldType::kLong, 57, 4},
          {"ITE:OWNER", FieldType::kByte, 61, 1},
          {"ITE:UPDATE_DATE", FieldType::kLong, 62, 4},
          {"ITE:LAST_TIME", FieldType::kLong, 66, 4},
      },
      {
          {"ITE:ITEM_KEY", kDupKey, {2}},
          {"ITE:OWNER_KEY", kDupKey, {8, 2}},
          {"ITE:RNO_KEY", kDupKey, {1, 2}},
          {"ITE:COVER_KEY", kDupKey, {4, 2}},
      }};
  return def;
}

// ADDRESS is a group laid over ADDRESS1 to ADDRESS7: both start at offset 41, and 7 x 30 gives its
// 210 bytes. Its size is not counted twice, so CONTACT_NAME follows at 251. The group still takes
// a position in the field list, which makes ADDRESS1 field 4.
const rt::FileDef& InsurersDef() {
  static const rt::FileDef def{
      "INSURERS", "INSURERS.DAT", "INS", 0xE6, 296,
      {
          {"INS:INSURER_ID", FieldType::kByte, 0, 1},
          {"INS:NAME", FieldType::kString, 1, 40},
          {"INS:ADDRESS", FieldType::kGroup, 41, 210},
          {"INS:ADDRESS1", FieldType::kString, 41, 30},
          {"INS:ADDRESS2", FieldType::kString, 71, 30},
          {"INS:ADDRESS3", FieldType::kString, 101, 30},
          {"INS:ADDRESS4", FieldType::kString, 131, 30},
          {"INS:ADDRESS5", FieldType::kString, 161, 30},
          {"INS:ADDRESS6", FieldType::kString, 191, 30},
          {"INS:ADDRESS7", FieldType::kString, 221, 30},
          {"INS:CONTACT_NAME", FieldType::kString, 251, 30},
          {"INS:PHONE_NUMBER", FieldType::kString, 281, 15},
      },
      {
          {"INS:INSURER_ID_K", kUniqueKey, {1}},
          {"INS:INSURER", kUniqueKey, {2}},
      }};
  return def;
}

const rt::FileDef& OwnersDef() {
  static const rt::FileDef def{"OWNERS", "OWNERS.DAT", "OWN", 0xA0, 21,
                               {
                                   {"OWN:OWNER", FieldType::kString, 0, 20},
                                   {"OWN:OWNER_ID", FieldType::kByte, 20, 1},
                               },
                               {
                                   {"OWN:OWNER_KEY", kUniqueKey, {1}},
                                   {"OWN:OWNER_ID_KEY", kUniqueKey, {2}},
                               }};
  return def;
}

// POL_NUM alone may repeat, while the pair of INSURER_ID and POL_NUM is marked unique, so two
// insurers can use the same number.
const rt::FileDef& PoliciesDef() {
  static const rt::FileDef def{
      "POLICIES", "POLICIES.DAT", "POL", 0xA0, 36,
      {
          {"POL:INSURER_ID", FieldType::kByte, 0, 1},
          {"POL:POL_NUM", FieldType::kString, 1, 12},
          {"POL:COVER_TYPE", FieldType::kByte, 13, 1},
          {"POL:XTENT_VALUE", FieldType::kDecimal, 14, 6, 9, 2},
          {"POL:XS", FieldType::kDecimal, 20, 4, 5, 2},
          {"POL:START_DATE", FieldType::kLong, 24, 4},
          {"POL:END_DATE", FieldType::kLong, 28, 4},
          {"POL:REM_DATE", FieldType::kLong, 32, 4},
      },
      {
          {"POL:POL_NUM_INS", kUniqueKey, {1, 2}},
          {"POL:POL_NUM_K", kDupKey, {2}},
          {"POL:COVER_TYPE_K", kUniqueKey, {3}},
      }};
  return def;
}

// Key order is separate from field order: the first key here is on field 2, ROOM_NO.
const rt::FileDef& LocationDef() {
  static const rt::FileDef def{"LOCATION", "LOCATION.DAT", "LOC", 0xA0, 26,
                               {
                                   {"LOC:ROOM", FieldType::kString, 0, 25},
                                   {"LOC:ROOM_NO", FieldType::kByte, 25, 1},
                               },
                               {
                                   {"LOC:ROOM_NO_KEY", kUniqueKey, {2}},
                                   {"LOC:ROOM_KEY", kUniqueKey, {1}},
                               }};
  return def;
}

const rt::FileDef& CoverDef() {
  static const rt::FileDef def{"COVER", "COVER.DAT", "COV", 0xE6, 21,
                               {
                                   {"COV:TYPE", FieldType::kByte, 0, 1},
                                   {"COV:INS_DESC", FieldType::kString, 1, 20},
                               },
                               {
                                   {"COV:INS_TYPE_KEY", kCoverKey, {1}},
                                   {"COV:INS_DESC_KEY", kCoverKey, {2}},
                               }};
  return def;
}

// The buffers stand above the DataFiles because globals in one source file are constructed from
// top to bottom, and each DataFile constructor is passed a finished buffer.
ItemRecord ITE;
InsurersRecord INS;
OwnersRecord OWN;
PoliciesRecord POL;
LocationRecord LOC;
CoverRecord COV;

rt::DataFile ITEM(ItemDef(), &ITE);
rt::DataFile INSURERS(InsurersDef(), &INS);
rt::DataFile OWNERS(OwnersDef(), &OWN);
rt::DataFile POLICIES(PoliciesDef(), &POL);
rt::DataFile LOCATION(LocationDef(), &LOC);
rt::DataFile COVER(CoverDef(), &COV);

// EveryFile lists these six again before EVIDENCE instead of calling this, so a change here has to
// be repeated there.
std::array<rt::DataFile*, 6> AllFiles() {
  return {&ITEM, &INSURERS, &OWNERS, &POLICIES, &LOCATION, &COVER};
}

}  // namespace hinv::data
