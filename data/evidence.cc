#include "data/evidence.h"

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
}  // namespace

const rt::FileDef& EvidenceDef() {
  static const rt::FileDef def{
      "EVIDENCE",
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
