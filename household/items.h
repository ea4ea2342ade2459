// The items of a household, walked in the order of a dimension: the items
// of one group (one cover type, owner or location) in description order,
// their totals in exact pence, and how many items use a reference record.
#ifndef HINV_HOUSEHOLD_ITEMS_H_
#define HINV_HOUSEHOLD_ITEMS_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "household/dimensions.h"
#include "runtime/base/status.h"

namespace hinv::household {

// Called with each item in ITE (and ITEM's current record); returns false
// to stop the walk.
using ItemVisitor = std::function<bool()>;

// Visits the items whose identifier in `d` is `id`, in the dimension's key
// order (description within the group, equal descriptions in the order
// they were added). For kDescription every item is visited and `id` is
// ignored. OK when the walk reached the group's end or the visitor stopped
// it; a read that failed otherwise is returned. Leaves ITE holding the
// group's identifier and the rest of the last record read.
rt::Status ForEachItem(Dimension d, uint8_t id, const ItemVisitor& visit);

// Every record of `file` in slot order, read into its buffer, until the
// visitor returns false. OK at the end of the file or when the visitor
// stopped; a read that failed is returned, never taken for the end.
rt::Status ForEachRecord(rt::DataFile& file,
                         const std::function<bool()>& visit);

// Every item in the order it was added (slot order), the fastest walk.
rt::Status ForEachItemStored(const ItemVisitor& visit);

struct Totals {
  int64_t pence = 0;
  int64_t count = 0;
  void Add(int64_t value) {
    pence += value;
    ++count;
  }
};

// The value and number of the items of one group; of every item for
// kDescription.
rt::Status TotalOf(Dimension d, uint8_t id, Totals* totals);

// The number of items that use identifier `id` in `d`. The item buffer and
// ITEM's current record are as they were before the count (a form may be
// editing an item meanwhile).
rt::Status CountItemsUsing(Dimension d, uint8_t id, int64_t* count);

// Leaves the file with no current record (before a new record is added, or
// a browse opens near a typed value), its buffer untouched.
void NoCurrentRecord(rt::DataFile& file);

// Keeps a file's buffer and current record over work that reads the file,
// and puts them back when it goes.
class KeepRecord {
 public:
  explicit KeepRecord(rt::DataFile& file);
  ~KeepRecord();
  KeepRecord(const KeepRecord&) = delete;
  KeepRecord& operator=(const KeepRecord&) = delete;

 private:
  rt::DataFile& file_;
  std::vector<uint8_t> buffer_;
  uint32_t pointer_;
};

}  // namespace hinv::household

#endif  // HINV_HOUSEHOLD_ITEMS_H_
