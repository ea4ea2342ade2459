// EVIDENCE.DAT, the seventh data file: one record per piece of evidence (a
// photo, receipt, valuation, manual or other file) kept with an item. The
// file itself lives in the evidence store under its stored name; the record
// says which item it belongs to and what it is.
#ifndef HINV_DATA_EVIDENCE_H_
#define HINV_DATA_EVIDENCE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/storage/data_file.h"
#include "runtime/storage/file_def.h"
#include "runtime/storage/record.h"

namespace hinv::data {

// The current layout (version 2: EVI:ITEM_REF is the item's record number,
// DataFile::Number) and version 1, which kept the item's slot number.
const rt::FileDef& EvidenceDef();
const rt::FileDef& EvidenceDefVersion1();
// The upgrade of version 1 at open: each slot number becomes the record
// number of the item in that slot of ITEM.DAT (opened for the work when
// closed); the evidence of an empty slot (an item deleted before) is kept
// with 0, no item.

// The kinds of evidence, as kept in EVI.KIND.
enum class EvidenceKind : uint8_t {
  kPhoto = 1,
  kReceipt = 2,
  kValuation = 3,
  kManual = 4,
  kOther = 5,
};

// "Photo", "Receipt", ...; "?" for a byte that names no kind.
std::string_view KindName(uint8_t kind);
// The kind named by text (any case, a unique prefix will do); 0 for none.
uint8_t KindFromName(std::string_view text);

struct EvidenceRecord : rt::RecordBuffer {
  EvidenceRecord() : rt::RecordBuffer(EvidenceDef()) {}
  static constexpr int ITEM_REF_KEY = 1;
  static constexpr int STORED_KEY = 2;
  static constexpr int kNameWidth = 80;
  static constexpr int kHashWidth = 64;
  static constexpr int kNoteWidth = 40;
  rt::LongField ITEM_REF{this, Field("EVI:ITEM_REF")};
  rt::ByteField KIND{this, Field("EVI:KIND")};
  rt::StringField ORIG_NAME{this, Field("EVI:ORIG_NAME")};
  rt::StringField STORED_NAME{this, Field("EVI:STORED_NAME")};
  rt::LongField SIZE{this, Field("EVI:SIZE")};
  rt::StringField SHA256{this, Field("EVI:SHA256")};
  rt::LongField DATE_ADDED{this, Field("EVI:DATE_ADDED")};
  rt::StringField NOTE{this, Field("EVI:NOTE")};
};

extern EvidenceRecord EVI;
extern rt::DataFile EVIDENCE;

// The six files and EVIDENCE.DAT, in the order start-up opens them.
std::array<rt::DataFile*, 7> EveryFile();
// Whether any of them is open for reading only: the folder cannot be
// written here, and the program says so and changes nothing.
bool AnyReadOnly();

}  // namespace hinv::data

#endif  // HINV_DATA_EVIDENCE_H_
