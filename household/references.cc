/*
 * Finds reference records by name or number and picks free numbers, working through the shared
 * buffer and current record of each file. The Find functions leave what they read there for the
 * caller, whereas NextId and IdTaken hold KeepRecord objects while they probe, so the files are
 * put back afterwards. Both rest on Taken, which looks in the file itself and then in the files
 * that refer to it.
 */
#include "household/references.h"

#include <memory>
#include <vector>

#include "household/items.h"

namespace hinv::household {

namespace {

constexpr int kMaxIdentifier = 255;

// Whether a record of `r.file` holds `id` in its field: one seek on the key
// that the field leads.
rt::Status Holds(const Referrer& r, uint8_t id, bool* held) {
  // With the other fields at their lowest, the seek lands ahead of the first record with this id.
  // For id 7, Next then reads a 7 if one exists, or perhaps a 9, which the comparison turns down.
  r.file->buffer().FillLowest();
  r.field->set(id);
  *held = false;
  rt::Status s = r.file->SetAt(r.key);
  if (!s.ok()) return s;
  s = r.file->Next();
  if (s.code() == rt::kRecordNotAvailable) return rt::Status::OK();
  if (!s.ok()) return s;
  *held = r.field->get() == id;
  return s;
}

rt::Status Taken(const NumberedFile& f, uint8_t id, bool* taken) {
  f.id_field->set(id);
  rt::Status s = f.file->Get(f.id_key);
  *taken = s.ok();
  if (!s.ok() && s.code() != rt::kRecordNotFound) return s;
  // A number free in its own file may still be held by items of a deleted record; the search ends
  // at the first holder.
  for (int k = 0; k < f.referrer_count && !*taken; ++k) {
    s = Holds(f.referrers[k], id, taken);
    if (!s.ok()) return s;
  }
  return rt::Status::OK();
}

}  // namespace

rt::Status FindByName(const NumberedFile& file, std::string_view name) {
  file.file->buffer().Clear();
  file.name_field->set(name);
  return file.file->Get(file.name_key);
}

rt::Status FindByName(Dimension d, std::string_view name) {
  const NumberedFile* f = Info(d).reference;
  if (f == nullptr) return rt::Status(rt::kRecordNotFound, "");
  return FindByName(*f, name);
}

rt::Status FindById(const NumberedFile& file, uint8_t id) {
  file.id_field->set(id);
  rt::Status s = file.file->Get(file.id_key);
  if (!s.ok()) file.file->buffer().Clear();
  return s;
}

rt::Status ReadNameOf(Dimension d, uint8_t id, std::string* name) {
  name->clear();
  const NumberedFile* f = Info(d).reference;
  if (f == nullptr) return rt::Status::OK();
  const rt::Status s = FindById(*f, id);
  if (s.ok()) {
    *name = f->name_field->get();
    return s;
  }
  *name = id == 0 ? f->name_field->get() : kDeletedName;
  // A missing record is an answer here, so only other failures are passed on.
  return s.code() == rt::kRecordNotFound ? rt::Status::OK() : s;
}

std::string NameOf(Dimension d, uint8_t id) {
  std::string name;
  (void)ReadNameOf(d, id, &name);  // the screens show what was found
  return name;
}

std::string NameForItem(Dimension d) { return NameOf(d, ItemId(d)); }

rt::Status NextId(const rt::DataFile& file, uint8_t* id) {
  *id = 0;
  const NumberedFile* f = NumberedFileOf(file);
  if (f == nullptr) return rt::Status(rt::kRecordNotFound, "");
  KeepRecord keep_own(*f->file);
  std::vector<std::unique_ptr<KeepRecord>> keep;
  for (int k = 0; k < f->referrer_count; ++k) {
    keep.push_back(std::make_unique<KeepRecord>(*f->referrers[k].file));
  }
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int candidate = 1; candidate <= kMaxIdentifier; ++candidate) {
    bool taken = false;
    rt::Status s = Taken(*f, static_cast<uint8_t>(candidate), &taken);
    if (!s.ok()) return s;
    if (!taken) {
      *id = static_cast<uint8_t>(candidate);
      return rt::Status::OK();
    }
  }
  return rt::Status(kNoIdentifierLeft, "All 255 numbers are in use");
}

rt::Status IdTaken(const NumberedFile& file, uint8_t id, bool* taken) {
  KeepRecord keep_own(*file.file);
  std::vector<std::unique_ptr<KeepRecord>> keep;
  for (int k = 0; k < file.referrer_count; ++k) {
    keep.push_back(std::make_unique<KeepRecord>(*file.referrers[k].file));
  }
  return Taken(file, id, taken);
}

}  // namespace hinv::household
