#include "household/import_rules.h"

#include "data/files.h"
#include "runtime/base/values.h"

namespace hinv::household {

namespace {

using data::COV;
using data::INS;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;

constexpr int64_t kMaxValuePence = 9999999;  // £99,999.99

rt::DataFile& FileOf(Dimension d) {
  switch (d) {
    case Dimension::kLocation:
      return data::LOCATION;
    case Dimension::kOwner:
      return data::OWNERS;
    case Dimension::kCover:
      return data::COVER;
    case Dimension::kInsurer:
      break;
  }
  return data::INSURERS;
}

rt::StringField& NameField(Dimension d) {
  switch (d) {
    case Dimension::kLocation:
      return LOC.ROOM;
    case Dimension::kOwner:
      return OWN.OWNER;
    case Dimension::kCover:
      return COV.INS_DESC;
    case Dimension::kInsurer:
      break;
  }
  return INS.NAME;
}

rt::ByteField& NumberField(Dimension d) {
  switch (d) {
    case Dimension::kLocation:
      return LOC.ROOM_NO;
    case Dimension::kOwner:
      return OWN.OWNER_ID;
    case Dimension::kCover:
      return COV.TYPE;
    case Dimension::kInsurer:
      break;
  }
  return INS.INSURER_ID;
}

int NameKey(Dimension d) {
  switch (d) {
    case Dimension::kLocation:
      return data::LocationRecord::ROOM_KEY;
    case Dimension::kOwner:
      return data::OwnersRecord::OWNER_KEY;
    case Dimension::kCover:
      return data::CoverRecord::INS_DESC_KEY;
    case Dimension::kInsurer:
      break;
  }
  return data::InsurersRecord::INSURER;
}

}  // namespace

void CheckItem(const ItemFields& item, std::vector<FieldFault>* faults) {
  const std::string description = rt::TrimRight(item.description);
  if (rt::Trim(description).empty())
    faults->push_back({ItemField::kDescription, "blank"});
  else if (description.size() > ITE.ITEM.width())
    faults->push_back(
        {ItemField::kDescription, std::to_string(description.size()) +
                                      " characters, at most " +
                                      std::to_string(ITE.ITEM.width())});
  const std::string serial = rt::TrimRight(item.serial);
  if (serial.size() > ITE.SER_NO.width())
    faults->push_back({ItemField::kSerial,
                       std::to_string(serial.size()) + " characters, at most " +
                           std::to_string(ITE.SER_NO.width())});
  if (item.value < 0 || item.value > kMaxValuePence)
    faults->push_back({ItemField::kValue, "not within 0.00 to 99999.99"});
  if (item.acquired == 0)
    faults->push_back({ItemField::kAcquired,
                       "blank (an item needs the date "
                       "it was acquired)"});
}

bool CheckName(Dimension d, const std::string& cp437, std::string* why) {
  const std::string name = rt::TrimRight(cp437);
  if (rt::Trim(name).empty()) {
    *why = "blank";
    return false;
  }
  const size_t width = NameField(d).width();
  if (name.size() > width) {
    *why = std::to_string(name.size()) + " characters, at most " +
           std::to_string(width);
    return false;
  }
  return true;
}

void NumberBook::Load() {
  for (auto& t : taken_) t.reset();
  for (int d = 0; d < kDimensions; ++d) {
    rt::DataFile& file = FileOf(Dimension(d));
    for (file.SetPhysical(); file.Next().ok();)
      taken_[d].set(NumberField(Dimension(d)).get());
  }
  for (data::ITEM.SetPhysical(); data::ITEM.Next().ok();) {
    taken_[int(Dimension::kLocation)].set(ITE.ROOM_NO);
    taken_[int(Dimension::kOwner)].set(ITE.OWNER);
    taken_[int(Dimension::kCover)].set(ITE.COVER);
  }
  for (data::POLICIES.SetPhysical(); data::POLICIES.Next().ok();) {
    taken_[int(Dimension::kInsurer)].set(POL.INSURER_ID);
    taken_[int(Dimension::kCover)].set(POL.COVER_TYPE);
  }
  for (auto& t : taken_) t.set(0);  // 0 is no record
}

bool NumberBook::Taken(Dimension d, int number) const {
  return number < 0 || number > 255 || taken_[int(d)].test(size_t(number));
}

int NumberBook::Take(Dimension d, int preferred) {
  int number = 0;
  if (!Taken(d, preferred)) {
    number = preferred;
  } else {
    for (int n = 1; n <= 255 && number == 0; ++n)
      if (!Taken(d, n)) number = n;
  }
  if (number != 0) taken_[int(d)].set(size_t(number));
  return number;
}

int FindByName(Dimension d, const std::string& cp437) {
  rt::DataFile& file = FileOf(d);
  file.buffer().Clear();
  NameField(d) = cp437;
  if (!file.Get(NameKey(d)).ok()) return 0;
  return NumberField(d).get();
}

rt::Status FindOrCreate(Dimension d, const std::string& cp437, int preferred,
                        NumberBook* book, int* number, bool* created) {
  *created = false;
  *number = FindByName(d, cp437);
  if (*number != 0) return rt::Status::OK();
  const int n = book->Take(d, preferred);
  if (n == 0)
    return rt::Status(rt::kDuplicateKey,
                      "all 255 numbers are taken; no record can be added");
  rt::DataFile& file = FileOf(d);
  file.buffer().Clear();
  NameField(d) = cp437;
  NumberField(d) = uint8_t(n);
  rt::Status s = file.Add();
  if (!s.ok()) return s;
  *number = n;
  *created = true;
  return rt::Status::OK();
}

}  // namespace hinv::household
