// The household rules an import keeps: the item form's checks of one
// item's fields, and finding or creating a location, owner, cover type or
// insurer by name with a number that nothing uses yet.
#ifndef HINV_HOUSEHOLD_IMPORT_RULES_H_
#define HINV_HOUSEHOLD_IMPORT_RULES_H_

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::household {

// The reference files whose records an item or a policy names by number.
enum class Dimension { kLocation, kOwner, kCover, kInsurer };
constexpr int kDimensions = 4;

// The owner and cover type of an imported item whose file names none.
constexpr char kDefaultOwner[] = "Whole household";
constexpr char kDefaultCover[] = "Household contents";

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

// Whether a name may be the name of a record of the dimension: not blank
// and within the field's width. *why says why not.
bool CheckName(Dimension d, const std::string& cp437, std::string* why);

// Which numbers of each dimension are taken: by a record, by an item or a
// policy that names them. Loaded from the open files.
class NumberBook {
 public:
  void Load();
  bool Taken(Dimension d, int number) const;
  // preferred when it is free, else the lowest free number; 0 when all
  // 255 are taken. The number is marked taken.
  int Take(Dimension d, int preferred);

 private:
  std::bitset<256> taken_[kDimensions];
};

// The number of the record whose name equals name as the name key
// compares (case folded, trailing blanks), or 0.
int FindByName(Dimension d, const std::string& cp437);

// Finds the record by name or adds one, numbered through book (preferred
// when free). *created tells which happened.
rt::Status FindOrCreate(Dimension d, const std::string& cp437, int preferred,
                        NumberBook* book, int* number, bool* created);

}  // namespace hinv::household

#endif  // HINV_HOUSEHOLD_IMPORT_RULES_H_
