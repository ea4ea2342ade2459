// The six data files of HINV: their layouts, global record buffers and file
// objects. A field `ITE:ITEM` of the design is `ITE.ITEM` here, a key
// `ITE:ITEM_KEY` is `ITE.ITEM_KEY` (the key's number in its file), and the
// file labelled `ITEM` is `ITEM`.
#ifndef HINV_DATA_FILES_H_
#define HINV_DATA_FILES_H_

#include <array>

#include "runtime/storage/data_file.h"
#include "runtime/storage/file_def.h"
#include "runtime/storage/record.h"

namespace hinv::data {

const rt::FileDef& ItemDef();
const rt::FileDef& InsurersDef();
const rt::FileDef& OwnersDef();
const rt::FileDef& PoliciesDef();
const rt::FileDef& LocationDef();
const rt::FileDef& CoverDef();

struct ItemRecord : rt::RecordBuffer {
  ItemRecord() : rt::RecordBuffer(ItemDef()) {}
  static constexpr int ITEM_KEY = 1;
  static constexpr int OWNER_KEY = 2;
  static constexpr int RNO_KEY = 3;
  static constexpr int COVER_KEY = 4;
  rt::ByteField ROOM_NO{this, 0};
  rt::StringField ITEM{this, 1, 35};
  rt::DecimalField VALUE{this, 36, 5, 2};
  rt::ByteField COVER{this, 40};
  rt::StringField SER_NO{this, 41, 12};
  rt::LongField DATE_ACQUIRD{this, 53};
  rt::LongField DATE_DESPOSD{this, 57};
  rt::ByteField OWNER{this, 61};
  rt::LongField UPDATE_DATE{this, 62};
  rt::LongField LAST_TIME{this, 66};
};

struct InsurersRecord : rt::RecordBuffer {
  InsurersRecord() : rt::RecordBuffer(InsurersDef()) {}
  static constexpr int INSURER_ID_K = 1;
  static constexpr int INSURER = 2;
  rt::ByteField INSURER_ID{this, 0};
  rt::StringField NAME{this, 1, 40};
  rt::StringField ADDRESS{this, 41, 210};  // the group of the seven lines
  rt::StringField ADDRESS1{this, 41, 30};
  rt::StringField ADDRESS2{this, 71, 30};
  rt::StringField ADDRESS3{this, 101, 30};
  rt::StringField ADDRESS4{this, 131, 30};
  rt::StringField ADDRESS5{this, 161, 30};
  rt::StringField ADDRESS6{this, 191, 30};
  rt::StringField ADDRESS7{this, 221, 30};
  rt::StringField CONTACT_NAME{this, 251, 30};
  rt::StringField PHONE_NUMBER{this, 281, 15};
};

struct OwnersRecord : rt::RecordBuffer {
  OwnersRecord() : rt::RecordBuffer(OwnersDef()) {}
  static constexpr int OWNER_KEY = 1;
  static constexpr int OWNER_ID_KEY = 2;
  rt::StringField OWNER{this, 0, 20};
  rt::ByteField OWNER_ID{this, 20};
};

struct PoliciesRecord : rt::RecordBuffer {
  PoliciesRecord() : rt::RecordBuffer(PoliciesDef()) {}
  static constexpr int POL_NUM_INS = 1;
  static constexpr int POL_NUM_K = 2;
  static constexpr int COVER_TYPE_K = 3;
  rt::ByteField INSURER_ID{this, 0};
  rt::StringField POL_NUM{this, 1, 12};
  rt::ByteField COVER_TYPE{this, 13};
  rt::DecimalField XTENT_VALUE{this, 14, 9, 2};
  rt::DecimalField XS{this, 20, 5, 2};
  rt::LongField START_DATE{this, 24};
  rt::LongField END_DATE{this, 28};
  rt::LongField REM_DATE{this, 32};
};

struct LocationRecord : rt::RecordBuffer {
  LocationRecord() : rt::RecordBuffer(LocationDef()) {}
  static constexpr int ROOM_NO_KEY = 1;
  static constexpr int ROOM_KEY = 2;
  rt::StringField ROOM{this, 0, 25};
  rt::ByteField ROOM_NO{this, 25};
};

struct CoverRecord : rt::RecordBuffer {
  CoverRecord() : rt::RecordBuffer(CoverDef()) {}
  static constexpr int INS_TYPE_KEY = 1;
  static constexpr int INS_DESC_KEY = 2;
  rt::ByteField TYPE{this, 0};
  rt::StringField INS_DESC{this, 1, 20};
};

// The global record buffers.
extern ItemRecord ITE;
extern InsurersRecord INS;
extern OwnersRecord OWN;
extern PoliciesRecord POL;
extern LocationRecord LOC;
extern CoverRecord COV;

// The data files, each bound to its buffer.
extern rt::DataFile ITEM;
extern rt::DataFile INSURERS;
extern rt::DataFile OWNERS;
extern rt::DataFile POLICIES;
extern rt::DataFile LOCATION;
extern rt::DataFile COVER;

// The files in the order G_OPENFILES opens them.
std::array<rt::DataFile*, 6> AllFiles();

}  // namespace hinv::data

#endif  // HINV_DATA_FILES_H_
