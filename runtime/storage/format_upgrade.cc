/*
 * Copies a first-format data file into numbered slots, a chunk at a time. WriteUpgradedFile picks
 * the header state first, because its epoch decides whether ReadJournal accepts the journal. It
 * then classifies each slot, takes the journal's image where that repairs one, and lets Convert
 * lay out the new bytes. The header goes last, since its counts come from the last whole slot
 * found, and one Sync covers everything written.
 */
#include "runtime/storage/format_upgrade.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/base/crc32c.h"
#include "runtime/base/little_endian.h"

namespace hinv::rt {

namespace {

// 4 + 4 + 4 + 8 bytes, read below at offsets 0, 4, 8 and 12.
constexpr size_t kJournalHead = 20;  // magic, slot, slot size, epoch

// The first format's journal: the new image of a slot whose overwrite a
// crash may have torn, when written in the last session that wrote.
struct FirstFormatJournal {
  // 0 means no journal: slots count from 1, so it matches none.
  uint32_t slot = 0;
  std::vector<uint8_t> image;
};

// A short or unfitting journal is no error: the result is OK and j stays as it was. Only a failed
// read is passed on.
Status ReadJournal(File* old, uint32_t slot_size, uint64_t epoch,
                   FirstFormatJournal* j) {
  size_t n = kJournalHead + slot_size + 4;
  std::vector<uint8_t> b(n);
  size_t got = 0;
  Status s = old->ReadAt(kJournalOffset, n, b.data(), &got);
  if (!s.ok()) return s;
  if (got < n || std::memcmp(b.data(), "HJNL", 4) != 0 ||
      Get32(b.data() + n - 4) != Crc32c(b.data(), n - 4) ||
      Get32(b.data() + 8) != slot_size || Get64(b.data() + 12) != epoch)
    return Status::OK();
  j->slot = Get32(b.data() + 4);
  j->image.assign(b.begin() + kJournalHead,
                  b.begin() + kJournalHead + slot_size);
  return Status::OK();
}

bool Whole(SlotKind k) {
  return k == SlotKind::kLive || k == SlotKind::kDeleted;
}

// The slot in the current format for first-format bytes `in` of slot `no`.
void Convert(uint32_t no, const uint8_t* in, SlotKind kind, size_t old_size,
             size_t new_size, uint8_t* out) {
  const uint8_t* record = in + kFirstFormatSlotOverhead;
  if (Whole(kind)) {
    MakeNumberedSlot(no, in[0], no, record, new_size, out);
    return;
  }
  // Clears what an earlier chunk left in the reused buffer; for a free slot that is all there is
  // to do.
  std::memset(out, 0, new_size);
  if (kind == SlotKind::kFree) return;
  // Damaged: the same bytes, still failing their checksum.
  out[0] = in[0];
  std::memcpy(out + kSlotCrcAt, in + 1, 4);
  Put32(out + kSlotNumberAt, no);
  std::memcpy(out + kSlotOverhead, record, old_size - kFirstFormatSlotOverhead);
  // The carried checksum could happen to fit the new layout, so one bit of it is flipped if the
  // slot no longer reads as damaged.
  if (ClassifyNumberedSlot(no, out, new_size) != SlotKind::kDamaged)
    out[kSlotCrcAt] ^= 0x01;
}

}  // namespace

Status WriteUpgradedFile(File* old, const uint8_t* page, uint32_t record_length,
                         DataHeader* h, uint64_t epoch, File* out,
                         uint32_t* slots, uint32_t* next_number) {
  const uint32_t old_size = record_length + kFirstFormatSlotOverhead;
  const uint32_t new_size = record_length + kSlotOverhead;
  MutableState m;
  if (!PickMutable(page, &m, 1))
    return Status(kInvalidFile, "Invalid Data File: header is damaged");
  uint64_t size = 0;
  Status s = old->Size(&size);
  if (!s.ok()) return s;
  // The division drops a partial slot at the end: 760 bytes of 75-byte slots count as 10.
  uint32_t count = uint32_t((size - kDataHeaderSize) / old_size);
  FirstFormatJournal journal;
  if (!(s = ReadJournal(old, old_size, m.epoch, &journal)).ok()) return s;

  constexpr uint32_t kChunkSlots = 4096;
  std::vector<uint8_t> in(size_t{old_size} * kChunkSlots);
  std::vector<uint8_t> converted(size_t{new_size} * kChunkSlots);
  uint32_t last_whole = 0;
  for (uint32_t first = 1; first <= count; first += kChunkSlots) {
    uint32_t n = std::min(kChunkSlots, count - first + 1);
    size_t got = 0;
    s = old->ReadAt(kDataHeaderSize + uint64_t{first - 1} * old_size,
                    size_t{n} * old_size, in.data(), &got);
    if (!s.ok()) return s;
    // After a short read only the slots that arrived complete are converted.
    n = uint32_t(std::min<size_t>(n, got / old_size));
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t no = first + i;
      const uint8_t* slot = in.data() + size_t{i} * old_size;
      SlotKind kind = ClassifyFirstFormatSlot(no, slot, old_size);
      // A slot that reads whole wins over the journal; the image is used only when it is whole
      // itself.
      if (!Whole(kind) && no == journal.slot &&
          Whole(ClassifyFirstFormatSlot(no, journal.image.data(), old_size))) {
        slot = journal.image.data();
        kind = ClassifyFirstFormatSlot(no, slot, old_size);
      }
      if (Whole(kind)) last_whole = no;
      Convert(no, slot, kind, old_size, new_size,
              converted.data() + size_t{i} * new_size);
    }
    s = out->WriteAt(kDataHeaderSize + uint64_t{first - 1} * new_size,
                     converted.data(), size_t{n} * new_size);
    if (!s.ok()) return s;
  }
  // Slots after the last whole one that are not whole: adds cut short.
  count = last_whole;
  // The loop has already written the slots being cut. With 10 slots and the last whole one at 8,
  // slots 9 and 10 go, and the next number is 9.
  if (!(s = out->Truncate(kDataHeaderSize + uint64_t{count} * new_size)).ok())
    return s;
  h->format = kDataFormat;
  h->slot_size = new_size;
  h->number_floor = count;
  *slots = count;
  *next_number = count + 1;
  std::vector<uint8_t> header = EncodeHeader(*h, epoch, count, count + 1);
  s = out->WriteAt(0, header.data(), header.size());
  if (s.ok()) s = out->Sync();
  return s;
}

}  // namespace hinv::rt
