// Item rows read apart, a batch at a time, on a few threads, and handed on
// in the order of the file: the parsing of a large import file is spread
// over threads while its rows are still checked one after another.
#ifndef HINV_EXCHANGE_ROW_BATCHES_H_
#define HINV_EXCHANGE_ROW_BATCHES_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "exchange/import_set.h"
#include "runtime/base/status.h"

namespace hinv::exchange {

// The threads that read batches, beside the one that hands them on; never
// more than the machine has processors. JSON rows cost about three times
// what CSV rows do to parse, so a million of them need eight to keep the
// import near the bulk load's time.
constexpr int kReadThreads = 8;

// A batch is used again once handed on: its rows keep the memory of their
// texts, so that reading allocates next to nothing.
struct ItemBatch {
  std::vector<ItemRow> rows;
  size_t used = 0;        // rows of this batch
  Problems problems{""};  // the faults of its rows
  // The file cannot be read past the batch's rows: why, and where.
  bool broken = false;
  int broken_line = 0;
  std::string broken_column;
  std::string broken_why;

  // The next row to fill.
  ItemRow* Next() {
    if (used == rows.size()) rows.emplace_back();
    return &rows[used++];
  }
};

// Fills a batch (emptied before) with the rows of batch `index`.
using BatchReader = std::function<void(size_t index, ItemBatch* batch)>;

// Reads batches 0 to count - 1 on up to kReadThreads threads, a few ahead of
// the one handed on, and hands their rows to `each` in order, their
// problems to *problems. A broken batch ends the reading after its rows
// with false, *problems then holding only why. *status is the first
// failure of `each`, which ends the reading too.
// Each row that is not bad is prepared beside the reading.
bool HandOnInOrder(size_t count, const BatchReader& read,
                   const RowPreparer& prepare, const ItemSink& each,
                   Problems* problems, rt::Status* status);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_ROW_BATCHES_H_
