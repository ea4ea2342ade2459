// Damaged records: slots whose checksum fails, found when their file was
// opened. They are never shown or counted as records, and never left out
// without a word: lists show a row for each, totals and reports say how
// many they exclude.
#ifndef HINV_HOUSEHOLD_DAMAGED_H_
#define HINV_HOUSEHOLD_DAMAGED_H_

#include <string>
#include <vector>

#include "runtime/storage/data_file.h"

namespace hinv::household {

// The text of a damaged record's row in a list.
inline constexpr char kDamagedRow[] = "damaged record";

// "1 damaged record excluded", "3 damaged records excluded"; "" when the
// file has none.
std::string DamagedExcluded(const rt::DataFile& file);

// What damaged policy and insurer records leave in doubt on a claim: a
// damaged record is in no key, so the cover whose policy it was reads as
// having none, and the policy whose insurer it was shows no insurer. One
// line per file with damage; none when both are whole.
std::vector<std::string> DamagedClaimTerms();

}  // namespace hinv::household

#endif  // HINV_HOUSEHOLD_DAMAGED_H_
