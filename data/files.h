// The six data files of HINV: their layouts, global record buffers and file
// objects. The FileDefs (files.cc) are the one definition of each layout:
// a field view takes its offset and width from the FileDef field of its
// name, so field `ITE:ITEM` is the view `ITE.ITEM`. A key `ITE:ITEM_KEY` is
// `ITE.ITEM_KEY`, the key's number in its file (files_test.cc checks each
// against the FileDef), and the file labelled `ITEM` is `ITEM`.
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
  rt::ByteField ROOM_NO{this, Field("ITE:ROOM_NO")};
  rt::StringField ITEM{this, Field("ITE:ITEM")};
  rt::DecimalField VALUE{this, Field("ITE:VALUE")};
  rt::ByteField COVER{this, Field("ITE:COVER")};
  rt::StringField SER_NO{this, Field("ITE:SER_NO")};
  rt::LongField DATE_ACQUIRD{this, Field("ITE:DATE_ACQUIRD")};
  rt::LongField DATE_DESPOSD{this, Field("ITE:DATE_DESPOSD")};
  rt::ByteField OWNER{this, Field("ITE:OWNER")};
  rt::LongField UPDATE_DATE{this, Field("ITE:UPDATE_DATE")};
  rt::LongField LAST_TIME{this, Field("ITE:LAST_TIME")};
};

struct InsurersRecord : rt::RecordBuffer {
  InsurersRecord() : rt::RecordBuffer(InsurersDef()) {}
  static constexpr int INSURER_ID_K = 1;
  static constexpr int INSURER = 2;
  rt::ByteField INSURER_ID{this, Field("INS:INSURER_ID")};
  rt::StringField NAME{this, Field("INS:NAME")};
  // The group of the seven lines.
  rt::StringField ADDRESS{this, Field("INS:ADDRESS")};
  rt::StringField ADDRESS1{this, Field("INS:ADDRESS1")};
  rt::StringField ADDRESS2{this, Field("INS:ADDRESS2")};
  rt::StringField ADDRESS3{this, Field("INS:ADDRESS3")};
  rt::StringField ADDRESS4{this, Field("INS:ADDRESS4")};
  rt::StringField ADDRESS5{this, Field("INS:ADDRESS5")};
  rt::StringField ADDRESS6{this, Field("INS:ADDRESS6")};
  rt::StringField ADDRESS7{this, Field("INS:ADDRESS7")};
  rt::StringField CONTACT_NAME{this, Field("INS:CONTACT_NAME")};
  rt::StringField PHONE_NUMBER{this, Field("INS:PHONE_NUMBER")};
};

struct OwnersRecord : rt::RecordBuffer {
  OwnersRecord() : rt::RecordBuffer(OwnersDef()) {}
  static constexpr int OWNER_KEY = 1;
  static constexpr int OWNER_ID_KEY = 2;
  rt::StringField OWNER{this, Field("OWN:OWNER")};
  rt::ByteField OWNER_ID{this, Field("OWN:OWNER_ID")};
};

struct PoliciesRecord : rt::RecordBuffer {
  PoliciesRecord() : rt::RecordBuffer(PoliciesDef()) {}
  static constexpr int POL_NUM_INS = 1;
  static constexpr int POL_NUM_K = 2;
  static constexpr int COVER_TYPE_K = 3;
  rt::ByteField INSURER_ID{this, Field("POL:INSURER_ID")};
  rt::StringField POL_NUM{this, Field("POL:POL_NUM")};
  rt::ByteField COVER_TYPE{this, Field("POL:COVER_TYPE")};
  rt::DecimalField XTENT_VALUE{this, Field("POL:XTENT_VALUE")};
  rt::DecimalField XS{this, Field("POL:XS")};
  rt::LongField START_DATE{this, Field("POL:START_DATE")};
  rt::LongField END_DATE{this, Field("POL:END_DATE")};
  rt::LongField REM_DATE{this, Field("POL:REM_DATE")};
};

struct LocationRecord : rt::RecordBuffer {
  LocationRecord() : rt::RecordBuffer(LocationDef()) {}
  static constexpr int ROOM_NO_KEY = 1;
  static constexpr int ROOM_KEY = 2;
  rt::StringField ROOM{this, Field("LOC:ROOM")};
  rt::ByteField ROOM_NO{this, Field("LOC:ROOM_NO")};
};

struct CoverRecord : rt::RecordBuffer {
  CoverRecord() : rt::RecordBuffer(CoverDef()) {}
  static constexpr int INS_TYPE_KEY = 1;
  static constexpr int INS_DESC_KEY = 2;
  rt::ByteField TYPE{this, Field("COV:TYPE")};
  rt::StringField INS_DESC{this, Field("COV:INS_DESC")};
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
