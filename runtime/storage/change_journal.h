// The one-slot redo journal of an in-place change, in its own sectors of the
// data file's header (kJournalOffset): magic "HJNL", slot (4), slot size (4),
// write epoch of the session (8), the new slot image, CRC-32C of all before
// it. An overwrite writes and syncs the journal before the slot, so a crash
// that tears the slot leaves its new image in the journal.
// Invariant of the replay: it writes only onto a slot that does not read back
// whole (an overwrite torn by a crash), and only a journal written in the
// last session that wrote (its epoch is the file's). A slot that reads whole
// is the old or the new version, or was changed or deleted since, and an
// older journal has been overtaken by later writes; both are left alone.
#ifndef HINV_RUNTIME_STORAGE_CHANGE_JOURNAL_H_
#define HINV_RUNTIME_STORAGE_CHANGE_JOURNAL_H_

#include <cstdint>
#include <functional>

#include "runtime/base/status.h"
#include "runtime/storage/slot_store.h"

namespace hinv::rt {

// Replaces slot's bytes (old, a whole slot) by image through the journal:
// journal synced, then the slot synced. When the slot write or its sync
// fails, the old image is put back (synced) and the failure returned; when
// the put-back fails too, the store is marked unusable
// (SlotStore::MarkUnusable) and its refusal returned. meanwhile, when
// given, runs once the journal is written and on its way to the disk,
// before its sync returns: work in memory that then costs no time of its
// own. It runs even when a sync then fails, which the caller must undo.
Status JournaledOverwrite(SlotStore* store, uint64_t epoch, uint32_t slot,
                          const uint8_t* image, const uint8_t* old,
                          const std::function<void()>& meanwhile = {});

// At open: finishes the overwrite a crash tore, if any.
Status ReplayJournal(SlotStore* store, uint64_t epoch);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_CHANGE_JOURNAL_H_
