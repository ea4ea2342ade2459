// The household model's table of dimensions: the four ways HINV groups and
// orders the items of a household (by cover type, owner, location, and by
// description alone), and the numbered reference files the items and
// policies point to by one-byte identifiers. Screens, reports and tools
// take from here which item field, item key and reference file go
// together, instead of spelling the mapping out each time.
#ifndef HINV_HOUSEHOLD_DIMENSIONS_H_
#define HINV_HOUSEHOLD_DIMENSIONS_H_

#include <array>
#include <cstdint>

#include "runtime/storage/data_file.h"
#include "runtime/storage/record.h"

namespace hinv::household {

enum class Dimension { kCover, kOwner, kLocation, kDescription };

// A file whose records another file refers to by identifier: `field` of
// `file`, ordered first by `key`.
struct Referrer {
  rt::DataFile* file;
  int key;
  rt::ByteField* field;
};

// A reference file whose records carry a one-byte identifier and a name.
struct NumberedFile {
  const char* name;  // "location", "owner", "cover", "insurer"
  rt::DataFile* file;
  int id_key;
  rt::ByteField* id_field;
  int name_key;
  rt::StringField* name_field;
  // The files that refer to its identifiers; an identifier one of them
  // still holds is never given to a new record.
  std::array<Referrer, 2> referrers;
  int referrer_count;
};

struct DimensionInfo {
  Dimension dimension;
  const char* name;               // "cover", "owner", "location", "description"
  int item_key;                   // the ITEM key ordering the items by it
  rt::ByteField* item_field;      // the item's identifier; null for description
  const NumberedFile* reference;  // null for description
};

const std::array<DimensionInfo, 4>& Dimensions();
const DimensionInfo& Info(Dimension d);

// LOCATION, OWNERS, COVER and INSURERS.
const std::array<NumberedFile, 4>& NumberedFiles();
// The numbered file of a data file; null when it has no identifiers.
const NumberedFile* NumberedFileOf(const rt::DataFile& file);

// The identifier the item in ITE holds in a dimension (0 for description),
// and setting it.
uint8_t ItemId(Dimension d);
void SetItemId(Dimension d, uint8_t id);
// The identifier of the record in the dimension's reference buffer.
uint8_t RecordId(Dimension d);

}  // namespace hinv::household

#endif  // HINV_HOUSEHOLD_DIMENSIONS_H_
