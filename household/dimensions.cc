/*
 * Holds two fixed tables that tie files, keys and record-buffer fields together. Dimensions points
 * into NumberedFiles for its reference entries, and the identifier functions go through Info to
 * reach a field in a global buffer. They read or change only what that buffer holds at the moment,
 * so the caller has to load the record first and write it back afterwards.
 */
#include "household/dimensions.h"

#include "data/files.h"

namespace hinv::household {

using data::COV;
using data::INS;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;

namespace {

// Positions in the NumberedFiles table, used by Dimensions: reordering one without the other would
// pair a dimension with the wrong reference file.
enum { kLocationFile, kOwnerFile, kCoverFile, kInsurerFile };

}  // namespace

const std::array<NumberedFile, 4>& NumberedFiles() {
  // Built at the first call and kept until the program ends, so pointers to its entries stay
  // valid. Where referrer_count is 1 the second referrer holds null pointers, and a loop has to
  // stop at the count.
  static const std::array<NumberedFile, 4> files{{
      {.name = "location",
       .file = &data::LOCATION,
       .id_key = data::LocationRecord::ROOM_NO_KEY,
       .id_field = &LOC.ROOM_NO,
       .name_key = data::LocationRecord::ROOM_KEY,
       .name_field = &LOC.ROOM,
       .referrers = {{{&data::ITEM, data::ItemRecord::RNO_KEY, &ITE.ROOM_NO}}},
       .referrer_count = 1},
      {.name = "owner",
       .file = &data::OWNERS,
       .id_key = data::OwnersRecord::OWNER_ID_KEY,
       .id_field = &OWN.OWNER_ID,
       .name_key = data::OwnersRecord::OWNER_KEY,
       .name_field = &OWN.OWNER,
       .referrers = {{{&data::ITEM, data::ItemRecord::OWNER_KEY, &ITE.OWNER}}},
       .referrer_count = 1},
      {.name = "cover",
       .file = &data::COVER,
       .id_key = data::CoverRecord::INS_TYPE_KEY,
       .id_field = &COV.TYPE,
       .name_key = data::CoverRecord::INS_DESC_KEY,
       .name_field = &COV.INS_DESC,
       .referrers = {{{&data::ITEM, data::ItemRecord::COVER_KEY, &ITE.COVER},
                      {&data::POLICIES, data::PoliciesRecord::COVER_TYPE_K,
                       &POL.COVER_TYPE}}},
       .referrer_count = 2},
      {.name = "insurer",
       .file = &data::INSURERS,
       .id_key = data::InsurersRecord::INSURER_ID_K,
       .id_field = &INS.INSURER_ID,
       .name_key = data::InsurersRecord::INSURER,
       .name_field = &INS.NAME,
       .referrers = {{{&data::POLICIES, data::PoliciesRecord::POL_NUM_INS,
                       &POL.INSURER_ID}}},
       .referrer_count = 1},
  }};
  return files;
}

// Entries stand in the order of the Dimension enumerators, because Info uses the enumerator's
// value as the index: kOwner is 1 and finds the second entry.
const std::array<DimensionInfo, 4>& Dimensions() {
  static const std::array<DimensionInfo, 4> dimensions{{
      {.dimension = Dimension::kCover,
       .name = "cover",
       .item_key = data::ItemRecord::COVER_KEY,
       .item_field = &ITE.COVER,
       .reference = &NumberedFiles()[kCoverFile]},
      {.dimension = Dimension::kOwner,
       .name = "owner",
       .item_key = data::ItemRecord::OWNER_KEY,
       .item_field = &ITE.OWNER,
       .reference = &NumberedFiles()[kOwnerFile]},
      {.dimension = Dimension::kLocation,
       .name = "location",
       .item_key = data::ItemRecord::RNO_KEY,
       .item_field = &ITE.ROOM_NO,
       .reference = &NumberedFiles()[kLocationFile]},
      {.dimension = Dimension::kDescription,
       .name = "description",
       .item_key = data::ItemRecord::ITEM_KEY,
       .item_field = nullptr,
       .reference = nullptr},
  }};
  return dimensions;
}

const DimensionInfo& Info(Dimension d) {
  return Dimensions()[static_cast<int>(d)];
}

// Files are matched by address, so a second DataFile object opened on the same data would not be
// found.
const NumberedFile* NumberedFileOf(const rt::DataFile& file) {
  for (const NumberedFile& f : NumberedFiles()) {
    if (f.file == &file) return &f;
  }
  return nullptr;
}

uint8_t ItemId(Dimension d) {
  const rt::ByteField* field = Info(d).item_field;
  return field == nullptr ? 0 : field->get();
}

// Does nothing for description, which has no identifier field to set.
void SetItemId(Dimension d, uint8_t id) {
  rt::ByteField* field = Info(d).item_field;
  if (field != nullptr) field->set(id);
}

uint8_t RecordId(Dimension d) {
  const NumberedFile* f = Info(d).reference;
  return f == nullptr ? 0 : f->id_field->get();
}

}  // namespace hinv::household
