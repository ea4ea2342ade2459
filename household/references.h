// The reference records of a household: finding one by name or number,
// the name an item shows for the record it refers to, and the number a new
// record gets.
#ifndef HINV_HOUSEHOLD_REFERENCES_H_
#define HINV_HOUSEHOLD_REFERENCES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "household/dimensions.h"
#include "runtime/base/status.h"

namespace hinv::household {

// What an item shows for a location, owner or cover type that no longer
// exists.
inline constexpr char kDeletedName[] = "(deleted)";

// Reads into the file's buffer the record whose name equals `name` as the
// name key compares (letters in either case, trailing blanks ignored); it
// becomes the current record. 35 when there is none.
rt::Status FindByName(const NumberedFile& file, std::string_view name);
rt::Status FindByName(Dimension d, std::string_view name);

// Reads the record numbered `id` into the file's buffer, current record;
// when there is none the buffer is cleared and the result is 35.
rt::Status FindById(const NumberedFile& file, uint8_t id);

// The name of the record numbered `id` in the dimension's reference file,
// read as FindById does (so the record is in its buffer). Blank for 0 (no
// record), kDeletedName when no record has the number.
std::string NameOf(Dimension d, uint8_t id);
// The same, telling a read that failed apart from a number no record has:
// the failure is returned (*name is then kDeletedName), so that a report
// never shows a record it could not read as deleted.
rt::Status ReadNameOf(Dimension d, uint8_t id, std::string* name);
// The same for the item in ITE.
std::string NameForItem(Dimension d);

// The identifier for a new record of `file`: the lowest from 1 to 255 that
// no record of the file has and no referring record (items; policies for
// cover types and insurers) still holds, so a new record never takes over
// the items of one deleted. The buffers and current records of the files
// read are kept. kNoIdentifierLeft when every number is taken; a failed
// read is returned as it is.
inline constexpr int kNoIdentifierLeft = 34;
rt::Status NextId(const rt::DataFile& file, uint8_t* id);

// Whether `id` is taken in `file`: a record of the file has it or a
// referring record still holds it (NextId passes over such a number). The
// buffers and current records of the files read are kept.
rt::Status IdTaken(const NumberedFile& file, uint8_t id, bool* taken);

}  // namespace hinv::household

#endif  // HINV_HOUSEHOLD_REFERENCES_H_
