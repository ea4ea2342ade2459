// The household rules an import keeps beyond the model's look-ups: the
// item form's checks of one item's fields, whether a name may be a
// record's name, and finding or creating a location, owner, cover type or
// insurer by name, with a number of the import's choosing when it is free.
#ifndef HINV_HOUSEHOLD_IMPORT_RULES_H_
#define HINV_HOUSEHOLD_IMPORT_RULES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "household/dimensions.h"
#include "runtime/base/status.h"

namespace hinv::household {

// The owner and cover type of an imported item whose file names none.
inline constexpr char kDefaultOwner[] = "Whole household";
inline constexpr char kDefaultCover[] = "Household contents";

// An item's fields as the item form takes them (text in code page 437).
struct ItemFields {
  std::string description;
  std::string serial;
  int64_t value = 0;     // pence
  int32_t acquired = 0;  // day numbers, 0 = none
  int32_t disposed = 0;
};

enum class ItemField { kDescription, kSerial, kValue, kAcquired, kDisposed };

struct FieldFault {
  ItemField field;
  std::string why;
};

// The item form's checks: a description that is not blank and fits, a
// serial number that fits, a value from £0.00 to £99,999.99, an
// acquisition date. Each failure is added to *faults.
void CheckItem(const ItemFields& item, std::vector<FieldFault>* faults);

// Whether a name may be the name of a record of the file: not blank and
// within the name field's width. *why says why not.
bool CheckName(const NumberedFile& file, const std::string& cp437,
               std::string* why);

// The record named `cp437` (as the name key compares), or a new record of
// that name: numbered `preferred` when no record has it and nothing refers
// to it, else as NextId numbers. *id is the record's number, *created
// whether it was added. kNoIdentifierLeft when every number is taken. A
// new record gets the record number `record` (an export's, kept by an
// import into an empty file) when the file has not used it, else the next.
rt::Status FindOrCreate(const NumberedFile& file, const std::string& cp437,
                        int preferred, uint32_t record, uint8_t* id,
                        bool* created);

// Adds the file's buffer as a new record numbered `record` when the file
// has not used that number (0: the next number, as Add gives it).
rt::Status AddKeepingNumber(rt::DataFile& file, uint32_t record);

// The identifier a new record of `file` gets: `preferred` when free, else
// as NextId chooses.
rt::Status TakeId(const NumberedFile& file, int preferred, uint8_t* id);

}  // namespace hinv::household

#endif  // HINV_HOUSEHOLD_IMPORT_RULES_H_
