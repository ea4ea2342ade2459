// The header of a data file NAME.DAT: the self-description of the record
// layout and the engine's own fields. Layout: docs/DATA_FILE.md.
#ifndef HINV_RUNTIME_STORAGE_DATA_LAYOUT_H_
#define HINV_RUNTIME_STORAGE_DATA_LAYOUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/env.h"
#include "runtime/storage/file_def.h"

namespace hinv::rt {

constexpr uint32_t kDataHeaderSize = 4096;
constexpr uint8_t kSlotLive = 'L';
constexpr uint8_t kSlotDeleted = 'D';

// Format 2 of the data file. A slot is the state byte, a CRC-32C, the
// record's stable number and the record:
//   0 state: 'L' live, 'D' deleted; a slot of zeros is free (no record)
//   1 CRC of the slot number (4 bytes), the state byte, the record number
//     and the record
//   5 record number, from 1, rising in slot order, never used twice
//   9 the record
// The self-description still gives record length + 5 as the stored record
// length (the layout of the record is unchanged); the engine's slot size in
// the header is record length + 9.
constexpr uint32_t kDataFormat = 2;
constexpr uint32_t kSlotOverhead = 9;
constexpr uint32_t kFirstFormatSlotOverhead = 5;
constexpr uint32_t kDescribedOverhead = 5;
constexpr size_t kSlotCrcAt = 1;
constexpr size_t kSlotNumberAt = 5;

// What a slot holds, read back.
enum class SlotKind {
  kLive,
  kDeleted,
  kFree,     // all zeros: never written (or made free by a rebuild)
  kDamaged,  // anything else: its checksum fails, or its state is unknown
};
uint32_t NumberedSlotCrc(uint32_t slot, const uint8_t* bytes, size_t slot_size);
void MakeNumberedSlot(uint32_t slot, uint8_t state, uint32_t number,
                      const uint8_t* record, size_t slot_size, uint8_t* out);
SlotKind ClassifyNumberedSlot(uint32_t slot, const uint8_t* bytes,
                              size_t slot_size);
inline uint32_t SlotNumber(const uint8_t* bytes) {
  return uint32_t(bytes[kSlotNumberAt]) | uint32_t(bytes[6]) << 8 |
         uint32_t(bytes[7]) << 16 | uint32_t(bytes[8]) << 24;
}
// A slot of the first format (state, CRC of slot number and record, record;
// the state outside the checksum), for the upgrade.
SlotKind ClassifyFirstFormatSlot(uint32_t slot, const uint8_t* bytes,
                                 size_t slot_size);

// The self-description bytes of a layout, as written into the header.
std::vector<uint8_t> EncodeDescription(const FileDef& def);

// Whether a stored self-description is the layout of def: "" when it is, of
// def's version or (*older) of an older one that def upgrades; otherwise
// why it is refused ("record layout differs from LABEL", or a newer
// version).
std::string MatchDescription(const std::vector<uint8_t>& stored,
                             const FileDef& def, uint16_t* older);

// A self-description read back from a file, for the dump tool.
struct StoredField {
  uint8_t type;
  std::string name;
  uint16_t offset, width;
  uint8_t precision, decimals;
};
struct StoredKey {
  std::string name;
  uint8_t attr;
  uint8_t length;
  struct Component {
    uint8_t type;
    uint16_t field, offset;
    uint8_t width;
  };
  std::vector<Component> components;
};
struct StoredDescription {
  uint8_t attr = 0;
  uint16_t words[2] = {};
  uint16_t stored_length = 0;  // record length + 5
  std::string record_name, prefix;
  std::vector<StoredField> fields;
  std::vector<StoredKey> keys;
};
bool DecodeDescription(const uint8_t* p, size_t n, StoredDescription* out);

// The fixed part of the header, written once when the file is made.
struct DataHeader {
  uint32_t format = kDataFormat;
  uint32_t slot_size = 0;
  // Format 2: every record number the file used before it was made (by a
  // reorganise or an upgrade) is at most this; 0 for a new file.
  uint32_t number_floor = 0;
  uint64_t file_id = 0;
  uint8_t salt[16] = {};
  uint8_t verifier[32] = {};  // SHA-256 of salt and owner string
  std::vector<uint8_t> description;
};

// The header page of a new file: fixed part and both mutable copies.
std::vector<uint8_t> EncodeHeader(const DataHeader& h, uint64_t epoch,
                                  uint32_t settled = 0,
                                  uint32_t next_number = 1);
// Checks a header page; on failure *reason says why (the text after
// "Invalid Data File: "). Formats 1 and 2 are read (h->format says which);
// a newer one is refused.
bool DecodeHeader(const uint8_t* page, size_t n, DataHeader* h,
                  std::string* reason);

// The mutable part: a write epoch, kept in two copies in separate sectors,
// each with a sequence number and checksum, written alternately so that a
// torn write leaves the other copy whole.
// Format 2 adds, for the crash argument of adds and the record numbers:
// `settled`, the slots that were whole when it was written (at the first
// write of a session and at its clean close), so that after a crash a slot
// beyond them that does not read back whole is an add cut short, not a
// damaged record; and `next_number`, above every record number used then.
struct MutableState {
  uint64_t seq = 0;
  uint64_t epoch = 0;
  uint32_t settled = 0;
  uint32_t next_number = 1;
};
constexpr uint32_t kMutableOffset[2] = {3072, 3584};
// The redo journal of an in-place change: sectors of its own in the header.
constexpr uint32_t kJournalOffset = 1024;
constexpr uint32_t kJournalRoom = 2048;
constexpr size_t kMutableSize = 32;  // format 1: 24
void EncodeMutable(const MutableState& m, uint8_t* out);
bool DecodeMutable(const uint8_t* in, MutableState* m, uint32_t format);
// The newer sound copy of the two; false when neither is sound.
bool PickMutable(const uint8_t* page, MutableState* m,
                 uint32_t format = kDataFormat);

// Owner verifier: SHA-256 over salt and owner string.
void OwnerVerifier(const uint8_t salt[16], const std::string& owner,
                   uint8_t out[32]);
// Random bytes from the system's generator.
void RandomBytes(uint8_t* out, size_t n);

// Reads the self-description of the data file at path without opening it
// as a data file (for the dump tool).
Status ReadStoredDescription(Env* env, const std::string& path,
                             StoredDescription* out);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_DATA_LAYOUT_H_
