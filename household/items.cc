#include "household/items.h"

#include <vector>

#include "data/files.h"

namespace hinv::household {

using data::ITE;

namespace {

// The end of a walk is not a failure.
rt::Status EndIsOk(const rt::Status& s) {
  return s.code() == rt::kRecordNotAvailable ? rt::Status::OK() : s;
}

}  // namespace

rt::Status ForEachItem(Dimension d, uint8_t id, const ItemVisitor& visit) {
  const DimensionInfo& info = Info(d);
  ITE.FillLowest();
  SetItemId(d, id);
  rt::Status s = data::ITEM.SetAt(info.item_key);
  if (!s.ok()) return s;
  for (;;) {
    s = data::ITEM.Next();
    if (!s.ok()) break;
    if (info.item_field != nullptr && ItemId(d) != id) break;
    if (!visit()) break;
  }
  SetItemId(d, id);
  return EndIsOk(s);
}

rt::Status ForEachRecord(rt::DataFile& file,
                         const std::function<bool()>& visit) {
  rt::Status s = file.SetPhysical();
  if (!s.ok()) return s;
  for (;;) {
    s = file.Next();
    if (!s.ok() || !visit()) break;
  }
  return EndIsOk(s);
}

rt::Status ForEachItemStored(const ItemVisitor& visit) {
  return ForEachRecord(data::ITEM, visit);
}

rt::Status TotalOf(Dimension d, uint8_t id, Totals* totals) {
  *totals = Totals();
  auto add = [totals] {
    totals->Add(ITE.VALUE);
    return true;
  };
  if (d == Dimension::kDescription) return ForEachItemStored(add);
  // A group's items lie all over the file: read in slot order, they are
  // read in one pass that leaves little of the file resident. The group's
  // identifier is the first component of its key.
  const DimensionInfo& info = Info(d);
  ITE.FillLowest();
  SetItemId(d, id);
  const rt::Status s = data::ITEM.VisitKeyRun(
      info.item_key, 1, [totals] { *totals = Totals(); },
      [totals] { totals->Add(ITE.VALUE); });
  SetItemId(d, id);
  return s;
}

rt::Status CountItemsUsing(Dimension d, uint8_t id, int64_t* count) {
  KeepRecord keep(data::ITEM);
  *count = 0;
  return ForEachItem(d, id, [count] {
    ++*count;
    return true;
  });
}

void NoCurrentRecord(rt::DataFile& file) {
  // Record 0 is never one: the read finds nothing, and its not-found
  // result is the point.
  (void)file.GetAt(0);
}

KeepRecord::KeepRecord(rt::DataFile& file)
    : file_(file),
      buffer_(file.buffer().Snapshot()),
      pointer_(file.Pointer()) {}

KeepRecord::~KeepRecord() {
  // Reading the record back makes it current again; the buffer may have
  // held edits, so it is put back after. A record gone meanwhile leaves
  // none current, as it would have been without the work.
  (void)file_.GetAt(pointer_);
  file_.buffer().CopyFrom(buffer_.data());
}

}  // namespace hinv::household
