// The key pager of HINV's browses: one page of a file's records in the
// order of a key, held as a table of the rows shown (at most `rows`, top
// row first, each with the record pointer it came from), and the walks
// that build, turn and scroll it. The reference browses and the inventory
// browses page through it; drawing, the highlight bar and the keys stay
// with each browse.
//
// A list may be one group of the file (the items of one location): the
// scope then says whether a record read belongs to it and puts the group's
// part of the key into the record buffer before each positioning. Reading
// past the group's end counts as reaching the end of the list.
//
// The results of the positioning calls (SetAt, SetStart, SetEnd) are not
// looked at: one that fails leaves no usable position, and the read that
// follows it fails for the same reason.
//
// Only "no record there" (33) ends a list. Any other failed read (an I/O
// error, damaged keys that could not be rebuilt) is told at once in the
// refusal window and stops the walk where it is: the page then holds the
// rows read before it, and failed() says that the list is short, so that a
// browse never takes a list it could not read for an empty one. Each walk
// that starts from a new position (a page, SetNext, SetPrevious, a search)
// forgets the failure of the one before; Fill* after a failure reads
// nothing, as the position it would read from is not known.
//
// The file's damaged records (slots whose checksum fails, found when the
// file was opened) are in no key: they hold no value to place them by. So
// that a list never leaves them out, they follow its last record, one row
// each in slot order, made by make_damaged, in every list of the file (a
// damaged record's group cannot be read either).
#ifndef HINV_REFERENCE_KEY_PAGER_H_
#define HINV_REFERENCE_KEY_PAGER_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "reference/list_keys.h"
#include "runtime/base/memory_table.h"
#include "runtime/base/status.h"
#include "runtime/storage/data_file.h"

namespace hinv::ref {

struct PagerScope {
  std::function<bool()> holds;  // the record in the buffer is in the list
  std::function<void()> set;    // puts the list's fixed key part in the buffer
};

// Entry is a row: the values shown, a `pointer` member, the record pointer
// it came from (the slot, for a damaged record's row), and a `damaged`
// member, true on a damaged record's row.
template <typename Entry>
class KeyPager {
 public:
  // make_entry takes a row from the record just read; set_key puts a row's
  // key value back into the record buffer; make_damaged makes the row of
  // the damaged record in a slot (none: the list has no such rows).
  KeyPager(rt::DataFile* file, int key, int rows,
           std::function<Entry()> make_entry,
           std::function<void(const Entry&)> set_key, PagerScope scope = {},
           std::function<Entry(uint32_t)> make_damaged = {})
      : file_(file),
        key_(key),
        rows_(rows),
        make_entry_(std::move(make_entry)),
        set_key_(std::move(set_key)),
        scope_(std::move(scope)),
        make_damaged_(std::move(make_damaged)) {}

  int rows() const { return rows_; }
  int count() const { return table_.Records(); }
  bool full() const { return count() == rows_; }
  // Row k, counted from 1.
  const Entry& at(int k) { return table_.at(k); }
  void Clear() { table_.Free(); }
  // The last walk met a failed read (told already): the list is short.
  bool failed() const { return !failure_.ok(); }

  // Reads the record after the last row (before the first) into a new
  // bottom (top) row; the row pushed off the other end goes. False at the
  // end (beginning) of the list, or when the read failed.
  bool FillNext() {
    if (tail_ < 0) {
      if (failed()) return Outside();
      if (!file_->AtEnd() && Read(file_->Next()) && InScope()) {
        return AddLast(make_entry_());
      }
      Outside();
      if (failed() || damaged_count() == 0) return false;
      tail_ = 0;  // the keyed rows end here: the damaged ones follow
    }
    if (tail_ >= damaged_count()) return false;
    return AddLast(make_damaged_(Damaged()[tail_++]));
  }
  bool FillPrevious() {
    if (tail_ > 0) return AddFirst(make_damaged_(Damaged()[--tail_]));
    if (tail_ == 0) {
      tail_ = -1;
      AtEndOfKeys();
    }
    if (failed() || file_->AtBeginning() || !Read(file_->Previous()) ||
        !InScope()) {
      return Outside();
    }
    return AddFirst(make_entry_());
  }

  // Positions so that FillNext reads the record after the last row (and
  // FillPrevious the one before the first row): the row's own record is
  // read back first. When that record has gone meanwhile, the read found
  // its neighbour instead, which is the one to show next, so the position
  // goes back to the row's place. False when nothing was read there.
  bool SetNext() {
    failure_ = rt::Status::OK();
    if (count() == 0) return false;
    const Entry last = table_.at(count());
    if (last.damaged) {
      tail_ = DamagedIndex(last.pointer) + 1;
      return true;
    }
    tail_ = -1;
    At(last);
    const bool read = Read(file_->Next());
    if (read && file_->Pointer() != last.pointer) At(last);
    return read;
  }
  bool SetPrevious() {
    failure_ = rt::Status::OK();
    if (count() == 0) return false;
    const Entry first = table_.at(1);
    if (first.damaged) {
      tail_ = DamagedIndex(first.pointer);
      return true;
    }
    tail_ = -1;
    At(first);
    const bool read = Read(file_->Previous());
    if (read && file_->Pointer() != first.pointer) At(first);
    return read;
  }

  // The first and the last page of the list.
  void FirstPage() {
    failure_ = rt::Status::OK();
    table_.Free();
    tail_ = -1;
    file_->buffer().FillLowest();
    if (scope_.set) {
      scope_.set();
      (void)file_->SetAt(key_);
    } else {
      (void)file_->SetStart(key_);
    }
    for (int k = 1; k <= rows_ && FillNext(); ++k) {
    }
  }
  void LastPage() {
    failure_ = rt::Status::OK();
    table_.Free();
    tail_ = damaged_count();
    if (tail_ == 0) {
      tail_ = -1;
      AtEndOfKeys();
    }
    for (int k = 1; k <= rows_ && FillPrevious(); ++k) {
    }
  }
  // Up to a page of the records that follow (precede) the position. False
  // when an empty table found nothing to follow: the caller then shows the
  // last page instead (not after a failed read, which already said why).
  bool NextPage() {
    const int before = count();
    for (int k = 1; k <= rows_; ++k) {
      if (FillNext()) continue;
      if (before == 0 && !failed()) return false;
      break;
    }
    return true;
  }
  void PreviousPage() {
    for (int k = 1; k <= rows_ && FillPrevious(); ++k) {
    }
  }

  // The record at the key value in the buffer, or the file's last record
  // in key order when the value is beyond every record; 0 when there is
  // none or the read failed.
  uint32_t FirstAtOrLast() {
    failure_ = rt::Status::OK();
    tail_ = -1;
    (void)file_->SetAt(key_);
    bool read = Read(file_->Next());
    if (!read && !failed()) {
      (void)file_->SetEnd(key_);
      read = Read(file_->Previous());
    }
    return read ? file_->Pointer() : 0;
  }

  // A new page from the record `*wanted`, whose key value the buffer holds;
  // with 0, from the first record at the buffer's key value, which becomes
  // the wanted record. NextPage's result.
  bool Find(uint32_t* wanted) {
    failure_ = rt::Status::OK();
    tail_ = -1;
    if (*wanted == 0) {
      (void)file_->SetAt(key_);
      if (Read(file_->Next())) {
        *wanted = file_->Pointer();
        (void)file_->SetAt(key_, *wanted);
      }
    } else {
      (void)file_->SetAt(key_, *wanted);
    }
    table_.Free();
    return NextPage();
  }

  // Positions at the top row and empties the table, so that NextPage
  // builds the page again from its top (after a write). False when the
  // table is empty: the caller builds the first page.
  bool RestartAtTop() {
    failure_ = rt::Status::OK();
    if (count() == 0) return false;
    const Entry top = table_.at(1);
    if (top.damaged) {
      tail_ = DamagedIndex(top.pointer);
    } else {
      tail_ = -1;
      At(top);
    }
    table_.Free();
    return true;
  }

 private:
  bool AddLast(Entry e) {
    table_.AddLast(std::move(e));
    if (count() > rows_) table_.Delete(1);
    return true;
  }
  bool AddFirst(Entry e) {
    table_.AddFirst(std::move(e));
    if (count() > rows_) table_.Delete(rows_ + 1);
    return true;
  }
  // Positions so that Previous reads the list's last keyed record.
  void AtEndOfKeys() {
    file_->buffer().FillHighest();
    if (scope_.set) {
      scope_.set();
      (void)file_->SetAt(key_);
    } else {
      (void)file_->SetEnd(key_);
    }
  }
  const std::vector<uint32_t>& Damaged() const { return file_->DamagedSlots(); }
  int damaged_count() const {
    return make_damaged_ ? static_cast<int>(Damaged().size()) : 0;
  }
  // The place of a damaged row's slot among the damaged slots (the end
  // when it is no longer damaged: a reorganise took it out).
  int DamagedIndex(uint32_t slot) const {
    const auto& d = Damaged();
    const auto it = std::lower_bound(d.begin(), d.end(), slot);
    return it != d.end() && *it == slot ? static_cast<int>(it - d.begin())
                                        : damaged_count();
  }

  void At(const Entry& e) {
    set_key_(e);
    (void)file_->SetAt(key_, e.pointer);
  }
  bool InScope() const { return !scope_.holds || scope_.holds(); }
  // Whether a record was read; a failure other than the end of the list
  // is kept and told.
  bool Read(const rt::Status& s) {
    if (s.ok()) return true;
    if (s.code() != rt::kRecordNotAvailable) {
      failure_ = s;
      ShowRefusal(s.text());
    }
    return false;
  }
  // A read that left the list puts the list's key part back.
  bool Outside() {
    if (scope_.set) scope_.set();
    return false;
  }

  rt::DataFile* file_;
  int key_;
  int rows_;
  std::function<Entry()> make_entry_;
  std::function<void(const Entry&)> set_key_;
  PagerScope scope_;
  std::function<Entry(uint32_t)> make_damaged_;
  // -1: the position is among the keyed records; k >= 0: before damaged
  // row k (after the last keyed record).
  int tail_ = -1;
  rt::MemoryTable<Entry> table_;
  rt::Status failure_;
};

}  // namespace hinv::ref

#endif  // HINV_REFERENCE_KEY_PAGER_H_
