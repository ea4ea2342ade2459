/*
 * Checks imported fields and names, and finds or adds the records that items refer to. CheckItem
 * and CheckName only judge text and write nothing. FindOrCreate does not call CheckName, so
 * callers check a name first. It works through the file's own buffer, which holds the found or new
 * record on success; any unsaved edit there is lost.
 */
#include "household/import_rules.h"

#include "data/files.h"
#include "household/references.h"
#include "runtime/base/values.h"

namespace hinv::household {

namespace {

constexpr int64_t kMaxValuePence = 9999999;  // £99,999.99

std::string TooLong(size_t size, size_t width) {
  return std::to_string(size) + " characters, at most " + std::to_string(width);
}

}  // namespace

void CheckItem(const ItemFields& item, std::vector<FieldFault>* faults) {
  const std::string description = rt::TrimRight(item.description);
  const size_t description_width = data::ITE.ITEM.width();
  // Only trailing spaces are dropped before measuring, so leading ones use up width.
  if (rt::Trim(description).empty())
    faults->push_back({ItemField::kDescription, "blank"});
  else if (description.size() > description_width)
    faults->push_back({ItemField::kDescription,
                       TooLong(description.size(), description_width)});
  const std::string serial = rt::TrimRight(item.serial);
  if (serial.size() > data::ITE.SER_NO.width())
    faults->push_back(
        {ItemField::kSerial, TooLong(serial.size(), data::ITE.SER_NO.width())});
  if (item.value < 0 || item.value > kMaxValuePence)
    faults->push_back({ItemField::kValue, "not within 0.00 to 99999.99"});
  if (item.acquired == 0)
    faults->push_back({ItemField::kAcquired,
                       "blank (an item needs the date it was acquired)"});
}

bool CheckName(const NumberedFile& file, const std::string& cp437,
               std::string* why) {
  const std::string name = rt::TrimRight(cp437);
  if (rt::Trim(name).empty()) {
    *why = "blank";
    return false;
  }
  const size_t width = file.name_field->width();
  if (name.size() > width) {
    *why = TooLong(name.size(), width);
    return false;
  }
  return true;
}

rt::Status TakeId(const NumberedFile& file, int preferred, uint8_t* id) {
  // Zero is not a usable number, and without this test 300 would be cut to 44 by the cast.
  if (preferred >= 1 && preferred <= 255) {
    bool taken = true;
    rt::Status s = IdTaken(file, uint8_t(preferred), &taken);
    if (!s.ok()) return s;
    if (!taken) {
      *id = uint8_t(preferred);
      return rt::Status::OK();
    }
  }
  return NextId(*file.file, id);
}

rt::Status AddKeepingNumber(rt::DataFile& file, uint32_t record) {
  if (record != 0) {
    rt::Status s = file.AddNumbered(record);
    // A record number already in use falls through to a plain Add; other failures go back to the
    // caller.
    if (s.code() != rt::kRecordNotAvailable) return s;
  }
  return file.Add();
}

rt::Status FindOrCreate(const NumberedFile& file, const std::string& cp437,
                        int preferred, uint32_t record, uint8_t* id,
                        bool* created) {
  *created = false;
  rt::Status s = FindByName(file, cp437);
  if (s.ok()) {
    *id = file.id_field->get();
    return s;
  }
  // Only a definite miss may add a record; after a read error, adding could duplicate a name.
  if (s.code() != rt::kRecordNotFound) return s;
  if (!(s = TakeId(file, preferred, id)).ok()) return s;
  // Cleared so that fields of an earlier record do not end up in the new one.
  file.file->buffer().Clear();
  file.name_field->set(cp437);
  file.id_field->set(*id);
  if (!(s = AddKeepingNumber(*file.file, record)).ok()) return s;
  *created = true;
  return s;
}

}  // namespace hinv::household
