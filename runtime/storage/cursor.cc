#include "runtime/storage/cursor.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace hinv::rt {

// A fresh position; the bounds keep their buffers, so that positioning
// again and again allocates nothing.
void Cursor::Reset() {
  std::vector<uint8_t> next = std::move(pos_.next_bound);
  std::vector<uint8_t> prev = std::move(pos_.prev_bound);
  pos_ = Position();
  next.clear();
  prev.clear();
  pos_.next_bound = std::move(next);
  pos_.prev_bound = std::move(prev);
}

void Cursor::AtEdge(int key, int dir) {
  Reset();
  pos_.order = Order::kKey;
  pos_.key = key;
  SetPastEnd(dir);
}

void Cursor::AtValue(int key, const uint8_t* record, bool with_pointer,
                     uint32_t pointer) {
  Reset();
  pos_.order = Order::kKey;
  pos_.key = key;
  const KeyCodec& codec = codecs_[key];
  pos_.next_bound.resize(codec.entry_len());
  codec.EncodeEntry(record, with_pointer ? pointer : 0, pos_.next_bound.data());
  pos_.prev_bound = pos_.next_bound;
  if (!with_pointer)
    KeyCodec::PutPointer(0xFFFFFFFFu,
                         pos_.prev_bound.data() + codec.value_len());
  pos_.next_incl = pos_.prev_incl = true;
}

void Cursor::AtSlot(uint32_t from) {
  Reset();
  pos_.order = Order::kPhysical;
  pos_.next_slot = from == 0 ? 1 : from;
  pos_.prev_slot = from;
}

void Cursor::AtEntry(int key, const uint8_t* entry, const BTree::Cursor& c) {
  size_t e = codecs_[key].entry_len();
  Reset();
  pos_.order = Order::kKey;
  pos_.key = key;
  pos_.next_bound.assign(entry, entry + e);
  pos_.prev_bound = pos_.next_bound;
  pos_.next_incl = pos_.prev_incl = false;
  pos_.cursor = c;
  pos_.cursor_valid = true;
}

void Cursor::After(const uint8_t* record, uint32_t pointer) {
  if (pos_.order == Order::kKey) {
    const KeyCodec& codec = codecs_[pos_.key];
    pos_.next_bound.resize(codec.entry_len());
    codec.EncodeEntry(record, pointer, pos_.next_bound.data());
    pos_.prev_bound = pos_.next_bound;
    pos_.next_incl = pos_.prev_incl = false;
    pos_.cursor_valid = false;
  } else if (pos_.order == Order::kPhysical) {
    pos_.next_slot = pointer + 1;
    pos_.prev_slot = pointer - 1;
  }
}

// Past the end in direction dir: Next() then finds nothing and Previous()
// the last record (or the reverse).
void Cursor::SetPastEnd(int dir) {
  if (pos_.order == Order::kKey) {
    size_t e = codecs_[pos_.key].entry_len();
    pos_.next_bound.assign(e, dir > 0 ? 0xFF : 0x00);
    pos_.prev_bound = pos_.next_bound;
    pos_.next_incl = dir < 0;
    pos_.prev_incl = dir > 0;
    pos_.cursor_valid = false;
  } else {
    uint32_t nslots = store_->count();
    pos_.next_slot = dir > 0 ? nslots + 1 : 1;
    pos_.prev_slot = dir > 0 ? nslots : 0;
  }
}

Status Cursor::FindPhysical(int dir, uint32_t* found) {
  *found = 0;
  uint32_t nslots = store_->count();
  uint32_t s = dir > 0 ? std::max<uint32_t>(pos_.next_slot, 1)
                       : std::min(pos_.prev_slot, nslots);
  for (; s >= 1 && s <= nslots; s += dir > 0 ? 1 : -1) {
    SlotState st;
    Status r = store_->Read(s, dir > 0 ? 1 : -1, &st);
    if (!r.ok()) return r;
    if (st == SlotState::kLive) {
      *found = s;
      pos_.next_slot = s + 1;
      pos_.prev_slot = s - 1;
      return Status::OK();
    }
  }
  SetPastEnd(dir);
  return Status::OK();
}

// The walk steps a tree cursor of its own and sets the position only where
// it stops: at the live record found, at the end, or at an entry whose
// record could not be read (so that the next call goes on past it). A fault
// of the tree leaves the position as it was, to go on from once the keys
// are rebuilt.
Status Cursor::FindKeyed(BTree& tree, int dir, uint32_t* found,
                         bool* tree_fault) {
  *found = 0;
  *tree_fault = false;
  BTree::Cursor c;
  bool ok = false;
  Status s;
  if (pos_.cursor_valid && tree.Valid(pos_.cursor)) {
    c = pos_.cursor;
    s = tree.Step(&c, dir, &ok);
  } else if (dir > 0) {
    s = tree.SeekFirst(pos_.next_bound.data(), pos_.next_incl, &c, &ok);
  } else {
    s = tree.SeekLast(pos_.prev_bound.data(), pos_.prev_incl, &c, &ok);
  }
  const KeyCodec& codec = codecs_[pos_.key];
  for (;;) {
    const uint8_t* entry = nullptr;
    if (s.ok() && ok) s = tree.EntryAt(c, &entry);
    if (!s.ok()) {
      *tree_fault = true;
      return s;
    }
    if (!ok) {
      SetPastEnd(dir);
      return Status::OK();
    }
    uint32_t ptr = KeyCodec::PointerOf(entry, codec.entry_len());
    PrefetchAhead(tree, c, dir);
    SlotState st;
    if (!(s = store_->Read(ptr, 0, &st)).ok()) {
      StopAt(entry, c);
      return s;
    }
    if (!(s = CheckEntry(codec, entry, ptr, st)).ok()) {
      *tree_fault = true;
      return s;
    }
    if (st == SlotState::kLive) {
      StopAt(entry, c);
      *found = ptr;
      return Status::OK();
    }
    s = tree.Step(&c, dir, &ok);
  }
}

void Cursor::StopAt(const uint8_t* entry, const BTree::Cursor& c) {
  size_t e = codecs_[pos_.key].entry_len();
  pos_.next_bound.assign(entry, entry + e);
  pos_.prev_bound.assign(entry, entry + e);
  pos_.next_incl = pos_.prev_incl = false;
  pos_.cursor = c;
  pos_.cursor_valid = true;
}

Status Cursor::CheckEntry(const KeyCodec& codec, const uint8_t* entry,
                          uint32_t ptr, SlotState st) const {
  auto damaged = [&](const char* what) {
    return Status(kKeysDamaged, std::string("Key File Is Damaged: ") + what +
                                    " (record " + std::to_string(ptr) + ")");
  };
  if (ptr == 0 || ptr > store_->count())
    return damaged("an entry names no record");
  if (st == SlotState::kDeleted)
    return damaged("an entry names a deleted record");
  if (st != SlotState::kLive) return Status::OK();  // a damaged record
  if (KeyCodec::PointerOf(entry, codec.entry_len()) != ptr ||
      !codec.ValueMatches(store_->record(), entry))
    return damaged("an entry names a record of another value");
  return Status::OK();
}

// Records in key order lie anywhere in the file, so a walk stalls on a
// cache miss per record. Asking early for the records of the next entries
// in the same leaf lets those misses overlap: where a walk starts or enters
// a leaf, the next kFirst records, then a window that grows by kGrow a step
// up to kAhead, so a search that reads one record asks for few it will
// not read, and a list page's misses still overlap from its first record.
// Only a hint: nothing is read.
void Cursor::PrefetchAhead(BTree& tree, const BTree::Cursor& c, int dir) {
  constexpr int kFirst = 3;
  constexpr int kGrow = 3;
  constexpr int kAhead = 16;
  if (!store_->mapped()) return;
  int n = 0;
  const uint8_t* entries = tree.LeafEntries(c, &n);
  if (entries == nullptr) return;
  // Beyond the entry at c, and no further than kAhead past it, or the walk
  // is not the one asked ahead for.
  const int past = (ahead_to_ - c.index) * dir;
  if (ahead_key_ != pos_.key || ahead_leaf_ != c.leaf || ahead_dir_ != dir ||
      past < 1 || past > kAhead + 1) {
    ahead_key_ = pos_.key;
    ahead_leaf_ = c.leaf;
    ahead_dir_ = dir;
    ahead_to_ = c.index + dir;  // the entry at c is read at once
    ahead_window_ = kFirst;
  } else {
    ahead_window_ = std::min(kAhead, ahead_window_ + kGrow);
  }
  const size_t e = tree.entry_len();
  const int until = dir > 0 ? std::min(n, c.index + 1 + ahead_window_)
                            : std::max(-1, c.index - 1 - ahead_window_);
  for (; dir > 0 ? ahead_to_ < until : ahead_to_ > until; ahead_to_ += dir) {
    if (ahead_to_ < 0 || ahead_to_ >= n) break;
    store_->Prefetch(KeyCodec::PointerOf(entries + size_t(ahead_to_) * e, e));
  }
}

}  // namespace hinv::rt
