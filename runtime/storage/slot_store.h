// The slots of one open data file NAME.DAT: fixed-length records after the
// header page, slot n at kDataHeaderSize + (n - 1) * slot size, each a state
// byte, a CRC-32C, the record's stable number and the record (format 2,
// data_layout.h). SlotStore
// owns the open file and the read paths in front of it (the file's mapping
// for keyed reads, a slot cache, a scan window for physical order).
// Invariants: every write goes through Write(), which drops whatever the
// caches hold of the bytes written, so a read never returns older bytes than
// the file's; a slot that does not read back whole is never handed out as a
// record: kAbsent when it holds none (zeros, past the end, or an add cut
// short by a crash: beyond the settled slots), kDamaged otherwise. Record
// numbers rise with slot order and are never 0 in a whole slot. Layout:
// docs/DATA_FILE.md.
#ifndef HINV_RUNTIME_STORAGE_SLOT_STORE_H_
#define HINV_RUNTIME_STORAGE_SLOT_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/env.h"
#include "runtime/storage/file_def.h"
#include "runtime/storage/slot_cache.h"

namespace hinv::rt {

enum class SlotState { kLive, kDeleted, kAbsent, kDamaged };

class SlotStore {
 public:
  explicit SlotStore(const FileDef& def);

  // Takes file (already locked and checked) with `slots` whole slots.
  void Attach(std::unique_ptr<File> file, uint32_t slots);
  // Puts file in place of the one held (a reorganised copy), keeping the
  // caches' memory.
  void Replace(std::unique_ptr<File> file, uint32_t slots);
  // Closes the file and frees the caches.
  void Detach();

  File* file() { return file_.get(); }
  uint32_t slot_size() const { return slot_size_; }
  uint32_t count() const { return count_; }
  void set_count(uint32_t slots) { count_ = slots; }
  // Slots known whole when the file's state was last written (the first
  // write of a session, its clean close): beyond them a slot that does not
  // read back whole is an add a crash cut short.
  uint32_t settled() const { return settled_; }
  void set_settled(uint32_t slots) { settled_ = slots; }

  uint64_t Offset(uint32_t slot) const {
    return kDataHeaderSize + uint64_t{slot - 1} * slot_size_;
  }
  // A slot image of record for slot number `slot` into out.
  void Make(uint32_t slot, uint32_t number, const uint8_t* record, uint8_t* out,
            uint8_t state = kSlotLive) const;
  SlotState Classify(uint32_t slot, const uint8_t* bytes) const;
  static uint32_t Number(const uint8_t* bytes) { return SlotNumber(bytes); }

  // The slot holding record number `number` (binary search: numbers rise
  // with slot order); 0 when none does. Its bytes are left in scratch().
  Status FindNumber(uint32_t number, uint32_t* slot, SlotState* state);
  // The number of the last whole slot (live or deleted), 0 when none.
  Status LastNumber(uint32_t* number);
  // After a crash: slots beyond the settled ones that hold neither a whole
  // slot nor zeros (adds cut short) are made zeros, synced; those at the
  // end then count as free slots again.
  Status ClearTornAdds();

  // Reads a slot into scratch(). scan_dir 0 is a keyed read (the mapping
  // where keyed reads are mapped, read_policy.h, else the slot cache); +1 and
  // -1 read in physical order through the scan window.
  Status Read(uint32_t slot, int scan_dir, SlotState* state);
  const uint8_t* scratch() const { return scratch_.data(); }
  uint8_t* scratch() { return scratch_.data(); }
  const uint8_t* record() const { return scratch_.data() + kSlotOverhead; }

  // Writes bytes at off (header or slots), dropping cached copies.
  Status Write(uint64_t off, const uint8_t* p, size_t n);
  Status Sync() { return file_->Sync(); }
  void StartSync() { file_->StartSync(); }
  // After a failed append: cuts the file back before slot and returns
  // failure, or, when the cut fails too, MarkUnusable(failure).
  Status AbandonAppend(uint32_t slot, const Status& failure);
  // A write that failed and whose undo failed as well (an old slot put
  // back, an added slot cut off) leaves bytes in the file that the engine
  // does not count as written. The file is then unusable for the rest of
  // the session: every call is refused with unusable(), MustBeReopened of
  // failure; Close makes the undo once more (RetryUndo). Returns
  // unusable().
  Status MarkUnusable(const Status& failure, std::function<Status()> undo);
  const Status& unusable() const { return unusable_; }
  // The undo made again, once: OK when the file now holds only what was
  // written (or nothing was left undone).
  Status RetryUndo();
  // Cuts away a slot torn off at the end by a crash (synced).
  Status TrimTornTail();
  // Whether keyed reads go through the mapping (read_policy.h).
  bool mapped() const;
  // Where keyed reads are not mapped, a walk past kLongWalk keyed reads in
  // a row reads through the mapping from then on: a walk over much of the
  // file (a report) would otherwise make a system call per record. The
  // next positioning (StartWalk) gives the pages it mapped back.
  void StartWalk();
  bool long_walk() const { return keyed_run_ >= kLongWalk; }
  static constexpr uint32_t kLongWalk = 1024;

  // Reads in rising slot order over a run of slots, most of the file apart
  // (a gathered key walk): through the mapping where there is one, its
  // pages given back every MiB behind the read, so that the run leaves
  // little resident; else through the scan window. EndRun gives back the
  // rest of the run's pages.
  Status ReadInRun(uint32_t slot, SlotState* state);
  void EndRun();
  static constexpr uint64_t kRunDropBytes = 1u << 20;

  // A hint that slot will be read soon, where the file is mapped.
  void Prefetch(uint32_t slot) const;

  // Free slots: after the last used slot the file may hold slots of zeros,
  // written and synced ahead of the adds (a zero slot is absent, never a
  // record), so that an add rewrites a slot in place and its sync has no
  // file size to write. FindFreeSlots, at open, counts the slots of zeros
  // at the end as free rather than as slots. ReserveSlot makes sure the
  // next slot lies in the free area, first growing the file by a chunk of
  // zeros, synced, when it does not.
  Status FindFreeSlots();
  Status ReserveSlot(uint32_t slot);
  // The free area is no longer known to hold zeros (a write there failed).
  void ForgetFreeSlots() { free_end_ = Offset(count_ + 1); }
  static constexpr uint64_t kGrowBytes = 64 * 1024;

  // Writes header h with epoch and then the live slots, moved up to fill the
  // gaps in slot order with their record numbers kept, to out (synced);
  // *kept is their count. Damaged slots are not copied: each is appended
  // whole to bad (when given) and its slot number added to *damaged.
  // transform, when given, changes each record on its way (a failure ends
  // the copy).
  Status WriteCompacted(
      File* out, const DataHeader& h, uint64_t epoch, uint32_t next_number,
      uint32_t* kept, File* bad, std::vector<uint32_t>* damaged,
      const std::function<Status(uint8_t* record)>* transform = nullptr);
  // Every damaged slot in slot order (a pass in large reads); *live, when
  // given, is the number of live slots that read back whole.
  Status ListDamaged(std::vector<uint32_t>* damaged, uint32_t* live = nullptr);

 private:
  void ForgetMap();
  void ClearCaches();
  void ForgetUnusable() {
    unusable_ = Status::OK();
    undo_ = nullptr;
  }

  uint32_t record_length_;
  uint32_t slot_size_;
  std::unique_ptr<File> file_;
  uint32_t count_ = 0;
  uint64_t free_end_ = 0;  // the zeros after the last used slot end here
  uint32_t settled_ = 0;
  const uint8_t* map_ = nullptr;  // file_'s mapping, when it has one
  uint64_t map_len_ = 0;
  bool map_failed_ = false;
  uint64_t run_kept_from_ = ~uint64_t{0};  // a run's pages not yet dropped
  uint32_t keyed_run_ = 0;        // keyed reads since the last StartWalk
  std::vector<uint8_t> scratch_;  // one slot
  SlotCache cache_;
  ScanWindow scan_;
  Status unusable_;               // see MarkUnusable
  std::function<Status()> undo_;  // the undo that failed
};

// The refusal of every call on a file left unusable by failure (a write
// that could not be undone), failure's text kept in it.
Status MustBeReopened(const Status& failure);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_SLOT_STORE_H_
