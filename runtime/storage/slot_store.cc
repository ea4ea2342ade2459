/*
 * Reads, classifies, finds, appends and compacts the numbered slots of one open file. Reads pass
 * through the mapping, the slot cache or the scan window and leave their bytes in scratch_, which
 * the next read overwrites. count_ bounds the slots that can be read, and free_end_ marks how far
 * the zeros written ahead of the adds reach. Attach comes before any file access, and a failed
 * undo is held in undo_ until it is retried or the file is exchanged.
 */
#include "runtime/storage/slot_store.h"

#include <algorithm>
#include <cstring>

#include "runtime/base/little_endian.h"
#include "runtime/storage/read_policy.h"

namespace hinv::rt {

namespace {
// Shared by every SlotStore in the process and consulted at each keyed read, so a change takes
// effect at the next one.
bool keyed_reads_mapped = true;
}  // namespace

void SetKeyedReadsMapped(bool mapped) { keyed_reads_mapped = mapped; }
bool KeyedReadsMapped() { return keyed_reads_mapped; }

// False until a first read has made the mapping, even where keyed reads are mapped.
bool SlotStore::mapped() const {
  return map_ != nullptr && (keyed_reads_mapped || long_walk());
}

// The test must precede the reset: once keyed_run_ is 0, long_walk() no longer tells that the last
// walk used the mapping.
void SlotStore::StartWalk() {
  if (!keyed_reads_mapped && long_walk() && map_ != nullptr)
    file_->DropMappedPages(0, ~uint64_t{0});
  keyed_run_ = 0;
}

// scratch_ takes its size from slot_size_, so slot_size_ must stay declared before it in the
// class.
SlotStore::SlotStore(const FileDef& def)
    : record_length_(def.record_length),
      slot_size_(def.record_length + kSlotOverhead),
      scratch_(slot_size_) {}

// count_ is set before ForgetFreeSlots, which derives free_end_ from it. settled_ keeps its former
// value until set_settled is called, and Classify depends on it.
void SlotStore::Attach(std::unique_ptr<File> file, uint32_t slots) {
  ForgetUnusable();
  file_ = std::move(file);
  count_ = slots;
  ForgetFreeSlots();
  ForgetMap();
  cache_.Reset(slot_size_);
  scan_.Clear();
}

void SlotStore::Replace(std::unique_ptr<File> file, uint32_t slots) {
  ForgetUnusable();
  file_ = std::move(file);
  count_ = slots;
  ForgetFreeSlots();
  ForgetMap();
  // The same slot number may now hold another record, so a tag left from the old file would give a
  // false hit.
  ClearCaches();
}

void SlotStore::Detach() {
  ForgetUnusable();
  file_.reset();
  ForgetMap();
  // With no slots, Read and ReadInRun return kAbsent before they touch the null file_.
  count_ = 0;
  cache_.Release();
  scan_ = ScanWindow();
}

void SlotStore::Make(uint32_t slot, uint32_t number, const uint8_t* record,
                     uint8_t* out, uint8_t state) const {
  MakeNumberedSlot(slot, state, number, record, slot_size_, out);
}

SlotState SlotStore::Classify(uint32_t slot, const uint8_t* bytes) const {
  switch (ClassifyNumberedSlot(slot, bytes, slot_size_)) {
    case SlotKind::kLive:
      return SlotState::kLive;
    case SlotKind::kDeleted:
      return SlotState::kDeleted;
    case SlotKind::kFree:
      return SlotState::kAbsent;
    case SlotKind::kDamaged:
      break;
  }
  // With settled_ at 10, unreadable bytes in slot 10 are damage, while in slot 11 they are an
  // unfinished add.
  return slot > settled_ ? SlotState::kAbsent : SlotState::kDamaged;
}

namespace {
bool Whole(SlotState st) {
  return st == SlotState::kLive || st == SlotState::kDeleted;
}
}  // namespace

// Binary search that steps over slots without a number. With numbers 1, 2, damaged, 7, 9 in slots
// 1 to 5, a search for 2 probes slot 3, moves on to 4, finds 7 and sets hi to 2; slot 1 then gives
// 1, lo becomes 2, and slot 2 matches.
Status SlotStore::FindNumber(uint32_t number, uint32_t* slot,
                             SlotState* state) {
  *slot = 0;
  *state = SlotState::kAbsent;
  uint32_t lo = 1, hi = count_;
  while (lo <= hi && number != 0) {
    uint32_t mid = lo + (hi - lo) / 2;
    // The first whole slot from mid on: others hold no number to compare.
    uint32_t at = mid;
    SlotState st = SlotState::kAbsent;
    for (; at <= hi; ++at) {
      // Each probe is a keyed read and so counts towards the long walk.
      Status s = Read(at, 0, &st);
      if (!s.ok()) return s;
      if (Whole(st)) break;
    }
    // Nothing from mid to hi holds a number, so only the slots below mid are left.
    if (at > hi) {
      hi = mid - 1;
      continue;
    }
    uint32_t n = Number(scratch_.data());
    if (n == number) {
      *slot = at;
      *state = st;
      return Status::OK();
    }
    if (n < number)
      lo = at + 1;
    else
      hi = mid - 1;
  }
  return Status::OK();
}

Status SlotStore::LastNumber(uint32_t* number) {
  *number = 0;
  for (uint32_t at = count_; at >= 1; --at) {
    SlotState st;
    Status s = Read(at, -1, &st);
    if (!s.ok()) return s;
    if (Whole(st)) {
      *number = Number(scratch_.data());
      return Status::OK();
    }
  }
  return Status::OK();
}

Status SlotStore::ClearTornAdds() {
  std::vector<uint8_t> zeros(slot_size_, 0);
  bool wrote = false;
  for (uint32_t at = settled_ + 1; at <= count_; ++at) {
    SlotState st;
    Status s = Read(at, 1, &st);
    if (!s.ok()) return s;
    // Classify calls both zeros and a torn add kAbsent beyond settled_, so the raw kind is needed
    // to tell which slots must be cleared.
    if (Whole(st) || ClassifyNumberedSlot(at, scratch_.data(), slot_size_) ==
                         SlotKind::kFree)
      continue;
    if (!(s = Write(Offset(at), zeros.data(), slot_size_)).ok()) return s;
    wrote = true;
  }
  if (!wrote) return Status::OK();
  // FindFreeSlots treats zeros as ready for adds, so they must be synced first.
  Status s = Sync();
  // Cleared at the end, they are free slots again: the next add takes them.
  return s.ok() ? FindFreeSlots() : s;
}

void SlotStore::ForgetMap() {
  map_ = nullptr;
  map_len_ = 0;
  // A new file gets its own attempt at a mapping; within one file a failure is not retried.
  map_failed_ = false;
  run_kept_from_ = ~uint64_t{0};
  keyed_run_ = 0;
}

Status SlotStore::ReadInRun(uint32_t slot, SlotState* state) {
  *state = SlotState::kAbsent;
  if (slot == 0 || slot > count_) return Status::OK();
  const uint64_t off = Offset(slot);
  // Slots added since the mapping was made lie past map_len_, so it is made again up to the end of
  // the last counted slot.
  if (off + slot_size_ > map_len_ && !map_failed_) {
    map_ = file_->Map(Offset(count_ + 1), &map_len_);
    map_failed_ = map_ == nullptr;
  }
  if (map_ == nullptr || off + slot_size_ > map_len_) {
    size_t got = 0;
    Status s =
        scan_.Read(file_.get(), off, slot_size_, 1, scratch_.data(), &got);
    if (!s.ok()) return s;
    if (got == slot_size_) *state = Classify(slot, scratch_.data());
    return Status::OK();
  }
  if (run_kept_from_ > off) run_kept_from_ = off;
  // For a run kept from 5000 and a slot at 1060000, the distance 1055000 exceeds 1 MiB; upto is
  // 1056768, the start of the slot's page, and the pages before it are dropped.
  if (off - run_kept_from_ >= kRunDropBytes) {
    // Whole pages behind this slot only: its own page stays.
    const uint64_t upto = off & ~uint64_t{4095};
    file_->DropMappedPages(run_kept_from_, upto - run_kept_from_);
    run_kept_from_ = upto;
  }
  std::memcpy(scratch_.data(), map_ + off, slot_size_);
  *state = Classify(slot, scratch_.data());
  return Status::OK();
}

// Does nothing unless a run has read through the mapping; the reset lets the next run set its own
// start.
void SlotStore::EndRun() {
  if (map_ != nullptr && run_kept_from_ != ~uint64_t{0})
    file_->DropMappedPages(run_kept_from_, ~uint64_t{0});
  run_kept_from_ = ~uint64_t{0};
}

void SlotStore::ClearCaches() {
  cache_.Clear();
  scan_.Clear();
}

Status SlotStore::Read(uint32_t slot, int scan_dir, SlotState* state) {
  *state = SlotState::kAbsent;
  if (slot == 0 || slot > count_) return Status::OK();
  // Keyed reads go through the file's mapping where the Env has one and
  // keyed reads are mapped (read_policy.h) or the walk is long: no system
  // call. Otherwise they go through the slot cache. Physical scans read large
  // windows instead, so that a pass over the whole file leaves no trace in the
  // program's resident memory.
  uint64_t end = Offset(slot) + slot_size_;
  // Counted before the choice below, so the 1024th keyed read already uses the mapping. The count
  // stops there and cannot wrap; scans neither raise nor reset it.
  if (scan_dir == 0 && keyed_run_ < kLongWalk) ++keyed_run_;
  const bool keyed_map = scan_dir == 0 && (keyed_reads_mapped || long_walk());
  if (keyed_map && end > map_len_ && !map_failed_) {
    map_ = file_->Map(Offset(count_ + 1), &map_len_);
    map_failed_ = map_ == nullptr;
  }
  if (keyed_map && map_ && end <= map_len_) {
    std::memcpy(scratch_.data(), map_ + Offset(slot), slot_size_);
    *state = Classify(slot, scratch_.data());
    return Status::OK();
  }
  size_t got = 0;
  Status s = scan_dir != 0 ? scan_.Read(file_.get(), Offset(slot), slot_size_,
                                        scan_dir, scratch_.data(), &got)
                           : cache_.Read(file_.get(), slot, Offset(slot),
                                         scratch_.data(), &got);
  if (!s.ok()) return s;
  // A slot cut off by the end of the file stays kAbsent, and scratch() then holds no usable
  // record.
  if (got == slot_size_) *state = Classify(slot, scratch_.data());
  return Status::OK();
}

Status SlotStore::Write(uint64_t off, const uint8_t* p, size_t n) {
  if (off + n > kDataHeaderSize) {
    // The header part of a write is left out, which also keeps the subtraction from wrapping. With
    // 100-byte slots, 150 bytes written 100 past the header cover slots 2 and 3.
    uint64_t from = std::max<uint64_t>(off, kDataHeaderSize) - kDataHeaderSize;
    cache_.Invalidate(
        uint32_t(from / slot_size_ + 1),
        uint32_t((off + n - 1 - kDataHeaderSize) / slot_size_ + 1));
  }
  scan_.Clear();
  return file_->WriteAt(off, p, n);
}

Status SlotStore::AbandonAppend(uint32_t slot, const Status& failure) {
  // The cut also removes any zeros after the slot, so the next ReserveSlot must grow the file
  // again.
  free_end_ = Offset(slot);
  cache_.Invalidate(slot, slot);
  // The slot is not counted either way; left in the file, it would be
  // read as a record at the next open. The cut is synced like the other
  // undos: unsynced, a power cut could bring the slot back.
  auto cut = [this, slot] {
    Status s = file_->Truncate(Offset(slot));
    return s.ok() ? file_->Sync() : s;
  };
  if (cut().ok()) return failure;
  return MarkUnusable(failure, cut);
}

Status MustBeReopened(const Status& failure) {
  return Status(kSystemError,
                "MUST BE REOPENED: restart HINV: " + failure.text(),
                failure.sys_errno());
}

Status SlotStore::MarkUnusable(const Status& failure,
                               std::function<Status()> undo) {
  // The first failure wins: a later one neither replaces the message nor the undo to be retried.
  if (unusable_.ok()) {
    unusable_ = MustBeReopened(failure);
    undo_ = std::move(undo);
  }
  return unusable_;
}

Status SlotStore::RetryUndo() {
  if (!undo_) return Status::OK();
  Status s = undo_();
  // Dropped whatever the outcome, while unusable_ stays set, so the file is still refused
  // afterwards.
  undo_ = nullptr;
  return s;
}

Status SlotStore::TrimTornTail() {
  uint64_t size = 0;
  Status s = file_->Size(&size);
  if (!s.ok()) return s;
  // The free slots stay: they are zeros, written and synced.
  uint64_t whole = std::max(Offset(count_ + 1), free_end_);
  if (size <= whole) return Status::OK();
  if (!(s = file_->Truncate(whole)).ok()) return s;
  if (!(s = file_->Sync()).ok()) return s;
  // Set only once the cut is synced; the caches are then cleared because they may hold bytes past
  // the new end.
  free_end_ = whole;
  ClearCaches();
  return Status::OK();
}

namespace {

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

Status SlotStore::FindFreeSlots() {
  constexpr uint32_t kWindowSlots = 1024;
  std::vector<uint8_t> window(size_t{kWindowSlots} * slot_size_);
  // Taken before count_ shrinks: the zero slots about to be uncounted are the free area.
  const uint64_t whole_end = Offset(count_ + 1);
  uint32_t used = count_;
  while (used > 0) {
    // With 5000 slots and the last used one 3000, the first window is 3977 to 5000, all zeros; the
    // next, 2953 to 3976, stops at 3000. count_ becomes 3000 and free_end_ Offset(5001).
    uint32_t first = used > kWindowSlots ? used - kWindowSlots + 1 : 1;
    size_t n = size_t{used - first + 1} * slot_size_;
    size_t got = 0;
    Status s = file_->ReadAt(Offset(first), n, window.data(), &got);
    if (!s.ok()) return s;
    if (got < n) break;  // shorter than its size said: leave the count
    uint32_t last = used;
    while (
        last >= first &&
        AllZero(window.data() + size_t{last - first} * slot_size_, slot_size_))
      --last;
    used = last;
    if (last >= first) break;
  }
  count_ = used;
  free_end_ = std::max(free_end_, whole_end);
  return Status::OK();
}

Status SlotStore::ReserveSlot(uint32_t slot) {
  const uint64_t need = Offset(slot) + slot_size_;
  if (need <= free_end_) return Status::OK();
  // Never below the slot: what lies before it is the file's.
  const uint64_t from = std::max(free_end_, Offset(slot));
  // 100-byte slots grow by 655 at a time; a slot larger than 64 KiB still gets a chunk of one.
  const uint32_t chunk =
      std::max<uint32_t>(1, static_cast<uint32_t>(kGrowBytes / slot_size_));
  const uint64_t end = Offset(slot + chunk);
  std::vector<uint8_t> zeros(end - from, 0);
  Status s = Write(from, zeros.data(), zeros.size());
  if (s.ok()) s = Sync();
  // Moved only after the sync, so a failed growth is not taken for free space.
  if (s.ok()) free_end_ = end;
  return s;
}

void SlotStore::Prefetch(uint32_t slot) const {
  if (map_ == nullptr || slot == 0 || slot > count_) return;
  uint64_t off = Offset(slot);
  if (off + slot_size_ > map_len_) return;
  // The first and last bytes are both asked for, since a slot can straddle cache lines.
  __builtin_prefetch(map_ + off);
  __builtin_prefetch(map_ + off + slot_size_ - 1);
}

// Reads file_ directly and leaves this store's file and count as they are; Replace is what puts
// the copy in use.
Status SlotStore::WriteCompacted(
    File* out, const DataHeader& h, uint64_t epoch, uint32_t next_number,
    uint32_t* kept, File* bad, std::vector<uint32_t>* damaged,
    const std::function<Status(uint8_t* record)>* transform) {
  *kept = 0;
  // Written with a settled count of 0 until the slots are in place, so an interrupted copy does
  // not claim any as settled.
  std::vector<uint8_t> page = EncodeHeader(h, epoch, 0, next_number);
  Status s = out->WriteAt(0, page.data(), page.size());
  if (!s.ok()) return s;
  constexpr size_t kChunkSlots = 4096;
  std::vector<uint8_t> in(size_t{slot_size_} * kChunkSlots);
  std::vector<uint8_t> outbuf;
  outbuf.reserve(in.size());
  uint64_t out_off = kDataHeaderSize;
  uint64_t bad_off = 0;
  // Earlier contents of bad are kept: new slots go after them.
  if (bad && !(s = bad->Size(&bad_off)).ok()) return s;
  uint32_t last_number = 0;
  std::vector<uint8_t> changed;
  for (uint32_t first = 1; first <= count_; first += kChunkSlots) {
    uint32_t n = std::min<uint32_t>(kChunkSlots, count_ - first + 1);
    size_t got = 0;
    s = file_->ReadAt(Offset(first), size_t{n} * slot_size_, in.data(), &got);
    if (!s.ok()) return s;
    n = static_cast<uint32_t>(std::min<size_t>(n, got / slot_size_));
    outbuf.clear();
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* slot = in.data() + size_t{i} * slot_size_;
      SlotState st = Classify(first + i, slot);
      if (st == SlotState::kDamaged) {
        // Its bytes are kept, never dropped: NAME.BAD holds them whole.
        if (bad == nullptr)
          return Status(kInvalidFile, "Invalid Data File: damaged records");
        s = bad->WriteAt(bad_off, slot, slot_size_);
        if (!s.ok()) return s;
        bad_off += slot_size_;
        if (damaged) damaged->push_back(first + i);
        continue;
      }
      if (st != SlotState::kLive) continue;
      uint32_t number = Number(slot);
      // Invariant: numbers rise with slot order, so the copy keeps them so.
      if (number <= last_number || number >= next_number)
        return Status(kInvalidFile,
                      "Invalid Data File: record numbers out of order");
      last_number = number;
      const uint8_t* record = slot + kSlotOverhead;
      if (transform != nullptr) {
        // The transform works on a copy, so the bytes read from the file stay unchanged.
        changed.assign(record, record + (slot_size_ - kSlotOverhead));
        if (!(s = (*transform)(changed.data())).ok()) return s;
        record = changed.data();
      }
      size_t at = outbuf.size();
      outbuf.resize(at + slot_size_);
      // Live slots 1, 3 and 4 become slots 1, 2 and 3 but keep their record numbers. The image is
      // made anew because Make takes the slot's position.
      Make(++*kept, number, record, outbuf.data() + at);
    }
    if (!outbuf.empty()) {
      s = out->WriteAt(out_off, outbuf.data(), outbuf.size());
      if (!s.ok()) return s;
      out_off += outbuf.size();
    }
  }
  // The settled count of the new file is every slot it holds.
  page = EncodeHeader(h, epoch, *kept, next_number);
  s = out->WriteAt(0, page.data(), page.size());
  // The damaged slots reach the disk before the copy that lacks them is reported complete.
  if (s.ok() && bad) s = bad->Sync();
  if (!s.ok()) return s;
  return out->Sync();
}

// Deleted and absent slots enter neither result: live, deleted, damaged, live gives slot 3 in
// damaged and 2 in live. On a read error *live is not set.
Status SlotStore::ListDamaged(std::vector<uint32_t>* damaged, uint32_t* live) {
  damaged->clear();
  uint32_t whole_live = 0;
  for (uint32_t at = 1; at <= count_; ++at) {
    SlotState st;
    Status s = Read(at, 1, &st);
    if (!s.ok()) return s;
    if (st == SlotState::kDamaged) damaged->push_back(at);
    if (st == SlotState::kLive) ++whole_live;
  }
  if (live) *live = whole_live;
  return Status::OK();
}

}  // namespace hinv::rt
