#include "data/evidence.h"

#include <cstring>
#include <memory>
#include <string>

#include "data/files.h"

namespace hinv::data {

using rt::FieldType;

namespace {
constexpr uint8_t kDupKey = 0x30;
constexpr std::string_view kKindNames[] = {"Photo", "Receipt", "Valuation",
                                           "Manual", "Other"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool StartsWithNoCase(std::string_view whole, std::string_view start) {
  if (start.empty() || start.size() > whole.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (Lower(whole[i]) != Lower(start[i])) return false;
  return true;
}

// The layout of both versions: version 1 kept the item's slot number in
// EVI:ITEM_REF, version 2 keeps its record number.
rt::FileDef MakeEvidenceDef(uint16_t version) {
  rt::FileDef def{"EVIDENCE",
                  "EVIDENCE.DAT",
                  "EVI",
                  0xA0,
                  261,
                  {
                      {"EVI:ITEM_REF", FieldType::kLong, 0, 4},
                      {"EVI:KIND", FieldType::kByte, 4, 1},
                      {"EVI:ORIG_NAME", FieldType::kString, 5, 80},
                      {"EVI:STORED_NAME", FieldType::kString, 85, 64},
                      {"EVI:SIZE", FieldType::kLong, 149, 4},
                      {"EVI:SHA256", FieldType::kString, 153, 64},
                      {"EVI:DATE_ADDED", FieldType::kLong, 217, 4},
                      {"EVI:NOTE", FieldType::kString, 221, 40},
                  },
                  {
                      {"EVI:ITEM_REF_KEY", kDupKey, {1}},
                      {"EVI:STORED_KEY", kDupKey, {4}},
                  }};
  def.version = version;
  return def;
}

// Version 1 to 2: the item's slot number becomes the record number of the
// item in that slot. ITEM.DAT is opened for the work when it is closed
// (and closed after), so the slots are those of the file as it is.
class SlotToNumber : public rt::LayoutUpgrade {
 public:
  rt::Status Begin(uint16_t from_version) override {
    opened_item_ = false;
    // Made here, not with the layout it belongs to.
    if (!old_) old_ = std::make_unique<EvidenceRecord>();
    if (from_version != 1) {
      return rt::Status(rt::kInvalidFile, "EVIDENCE.DAT of version " +
                                              std::to_string(from_version) +
                                              " is not known");
    }
    if (ITEM.is_open()) return rt::Status::OK();
    rt::Status s = ITEM.Open();
    if (!s.ok() && s.code() != rt::kRebuildKeys) {
      if (ITEM.is_open()) ITEM.Close();
      return rt::Status(s.code(),
                        "EVIDENCE.DAT is upgraded with the items of "
                        "ITEM.DAT, which does not open: " +
                            s.text());
    }
    opened_item_ = true;
    return rt::Status::OK();
  }

  rt::Status Record(uint8_t* record) override {
    old_->CopyFrom(record);
    const rt::Status s =
        ITEM.GetAt(static_cast<uint32_t>(old_->ITEM_REF.get()));
    if (s.ok()) {
      old_->ITEM_REF = static_cast<int32_t>(ITEM.Number());
    } else if (s.code() == rt::kRecordNotFound ||
               s.code() == rt::kRecordNotAvailable) {
      // The evidence of an item deleted before: kept, with no item (0), so
      // that it is never taken for another item's.
      old_->ITEM_REF = 0;
    } else {
      return s;
    }
    std::memcpy(record, old_->data(), old_->size());
    return rt::Status::OK();
  }

  void End() override {
    if (opened_item_) ITEM.Close();
    opened_item_ = false;
  }

 private:
  std::unique_ptr<EvidenceRecord> old_;
  bool opened_item_ = false;
};

}  // namespace

const rt::FileDef& EvidenceDef() {
  static const rt::FileDef def = [] {
    static SlotToNumber upgrade;
    rt::FileDef d = MakeEvidenceDef(2);
    d.upgrade = &upgrade;
    return d;
  }();
  return def;
}

const rt::FileDef& EvidenceDefVersion1() {
  static const rt::FileDef def = MakeEvidenceDef(1);
  return def;
}

std::string_view KindName(uint8_t kind) {
  if (kind < 1 || kind > std::size(kKindNames)) return "?";
  return kKindNames[kind - 1];
}

uint8_t KindFromName(std::string_view text) {
  uint8_t found = 0;
  for (uint8_t k = 1; k <= std::size(kKindNames); ++k) {
    const std::string_view name = kKindNames[k - 1];
    if (text.size() == name.size() && StartsWithNoCase(name, text)) return k;
    if (StartsWithNoCase(name, text)) {
      if (found != 0) return 0;  // ambiguous
      found = k;
    }
  }
  return found;
}

EvidenceRecord EVI;
rt::DataFile EVIDENCE(EvidenceDef(), &EVI);

std::array<rt::DataFile*, 7> EveryFile() {
  return {&ITEM, &INSURERS, &OWNERS, &POLICIES, &LOCATION, &COVER, &EVIDENCE};
}

bool AnyReadOnly() {
  for (const rt::DataFile* f : EveryFile())
    if (f->read_only()) return true;
  return false;
}

}  // namespace hinv::data
