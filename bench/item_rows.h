// Deterministic, realistic household items for the benchmarks. Row i is a
// pure function of i, so every engine is loaded with exactly the same rows
// in the same order whatever was generated before.
#ifndef HINV_BENCH_ITEM_ROWS_H_
#define HINV_BENCH_ITEM_ROWS_H_

#include <cstdint>
#include <string>

namespace hinv::bench {

// One item, with the fields of the ITEM record. Texts carry no trailing
// blanks; the HINV side pads them to the field width.
struct ItemRow {
  uint8_t room_no;
  std::string item;  // at most 35 characters
  int64_t value;     // pence, 0 .. 9,999,999
  uint8_t cover;
  std::string ser_no;  // at most 12 characters, empty on about half
  int32_t date_acquird;
  int32_t date_desposd;
  uint8_t owner;
  int32_t update_date;
  int32_t last_time;
};

constexpr int kRooms = 20;
constexpr int kOwners = 6;
constexpr int kCovers = 10;

// The i-th item of a household (i from 0).
ItemRow MakeItem(uint64_t i);
// A replacement for an item, as a change writes it (new description and
// value, fresh stamps); the k-th change.
ItemRow MakeChangedItem(uint64_t k);
// The k-th locator text: one to four leading letters of a description, as a
// user types them.
std::string LocatorText(uint64_t k);

}  // namespace hinv::bench

#endif  // HINV_BENCH_ITEM_ROWS_H_
