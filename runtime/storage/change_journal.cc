/*
 * Stores a slot's new image in a checksummed journal before overwriting the slot in place, and at
 * open uses that journal to finish an overwrite that was interrupted. Writer and replay share one
 * layout: a 20-byte head, the slot image and 4 bytes of CRC. Replay takes a journal that does not
 * fit this file and epoch as nothing to do, and returns an error only when the store cannot be
 * read or written.
 */
#include "runtime/storage/change_journal.h"

#include <cstring>
#include <vector>

#include "runtime/base/crc32c.h"
#include "runtime/base/little_endian.h"

namespace hinv::rt {

namespace {

constexpr size_t kJournalHead = 20;  // magic, slot, slot size, epoch

Status WriteJournal(SlotStore* store, uint64_t epoch, uint32_t slot,
                    const uint8_t* image,
                    const std::function<void()>& meanwhile) {
  size_t slot_size = store->slot_size();
  std::vector<uint8_t> b(kJournalHead + slot_size + 4);
  std::memcpy(b.data(), "HJNL", 4);
  Put32(b.data() + 4, slot);
  Put32(b.data() + 8, uint32_t(slot_size));
  Put32(b.data() + 12, uint32_t(epoch));
  Put32(b.data() + 16, uint32_t(epoch >> 32));
  std::memcpy(b.data() + kJournalHead, image, slot_size);
  // Covers head and image, so a journal that was itself only partly written fails the check in
  // ReplayJournal and is passed over.
  Put32(b.data() + kJournalHead + slot_size,
        Crc32c(b.data(), kJournalHead + slot_size));
  Status s = store->Write(kJournalOffset, b.data(), b.size());
  if (!s.ok()) return s;
  store->StartSync();
  if (meanwhile) meanwhile();
  return store->Sync();
}

}  // namespace

Status JournaledOverwrite(SlotStore* store, uint64_t epoch, uint32_t slot,
                          const uint8_t* image, const uint8_t* old,
                          const std::function<void()>& meanwhile) {
  Status s = WriteJournal(store, epoch, slot, image, meanwhile);
  if (!s.ok()) return s;
  uint64_t off = store->Offset(slot);
  s = store->Write(off, image, store->slot_size());
  if (s.ok()) s = store->Sync();
  if (s.ok()) return s;
  // The journal holds the new image; the old one is put back, synced. When
  // that fails too the slot may read as changed (or torn) although the
  // change failed: the file is refused until the put-back is made again.
  auto put_back = [store, off,
                   was = std::vector<uint8_t>(old, old + store->slot_size())] {
    Status w = store->Write(off, was.data(), was.size());
    return w.ok() ? store->Sync() : w;
  };
  if (put_back().ok()) return s;
  // The closure carries its own copy of the old image, so it can still run after the caller's
  // buffer is gone.
  return store->MarkUnusable(s, std::move(put_back));
}

Status ReplayJournal(SlotStore* store, uint64_t epoch) {
  uint32_t slot_size = store->slot_size();
  size_t n = kJournalHead + slot_size + 4;
  std::vector<uint8_t> b(n);
  size_t got = 0;
  Status s = store->file()->ReadAt(kJournalOffset, n, b.data(), &got);
  if (!s.ok()) return s;
  if (got < n || std::memcmp(b.data(), "HJNL", 4) != 0 ||
      Get32(b.data() + n - 4) != Crc32c(b.data(), n - 4) ||
      Get32(b.data() + 8) != slot_size ||
      (uint64_t{Get32(b.data() + 12)} | uint64_t{Get32(b.data() + 16)} << 32) !=
          epoch)
    return Status::OK();
  uint32_t slot = Get32(b.data() + 4);
  // Slots are numbered from 1.
  if (slot == 0 || slot > store->count()) return Status::OK();
  SlotState st;
  if (!(s = store->Read(slot, 0, &st)).ok()) return s;
  if (st == SlotState::kLive || st == SlotState::kDeleted) return Status::OK();
  const uint8_t* image = b.data() + kJournalHead;
  // The image must itself read as a live or deleted slot before it may replace anything.
  SlotState journaled = store->Classify(slot, image);
  if (journaled != SlotState::kLive && journaled != SlotState::kDeleted)
    return Status::OK();
  // The journal is not altered, so if this write is torn too, a later replay with the same epoch
  // can repeat it.
  s = store->Write(store->Offset(slot), image, slot_size);
  if (s.ok()) s = store->Sync();
  return s;
}

}  // namespace hinv::rt
