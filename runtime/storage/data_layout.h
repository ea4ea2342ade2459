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
constexpr uint32_t kSlotOverhead = 5;
constexpr uint8_t kSlotLive = 'L';
constexpr uint8_t kSlotDeleted = 'D';

// The self-description bytes of a layout, as written into the header.
std::vector<uint8_t> EncodeDescription(const FileDef& def);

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
  uint32_t slot_size = 0;
  uint64_t file_id = 0;
  uint8_t salt[16] = {};
  uint8_t verifier[32] = {};  // SHA-256 of salt and owner string
  std::vector<uint8_t> description;
};

// The header page of a new file: fixed part and both mutable copies.
std::vector<uint8_t> EncodeHeader(const DataHeader& h, uint64_t epoch);
// Checks a header page against a layout; on failure *reason says why (the
// text after "Invalid Data File: ").
bool DecodeHeader(const uint8_t* page, size_t n, DataHeader* h,
                  std::string* reason);

// The mutable part: a write epoch, kept in two copies in separate sectors,
// each with a sequence number and checksum, written alternately so that a
// torn write leaves the other copy whole.
struct MutableState {
  uint64_t seq = 0;
  uint64_t epoch = 0;
};
constexpr uint32_t kMutableOffset[2] = {3072, 3584};
// The redo journal of an in-place change: sectors of its own in the header.
constexpr uint32_t kJournalOffset = 1024;
constexpr uint32_t kJournalRoom = 2048;
constexpr size_t kMutableSize = 24;
void EncodeMutable(const MutableState& m, uint8_t* out);
bool DecodeMutable(const uint8_t* in, MutableState* m);
// The newer sound copy of the two; false when neither is sound.
bool PickMutable(const uint8_t* page, MutableState* m);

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
