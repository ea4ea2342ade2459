// The reading position of an open data file and the walk from it: where the
// next Next() and Previous() look, in a key's order or in physical (slot)
// order, and the step that finds the next live record.
// Key order: Next() takes the first entry after next_bound (or at it when
// next_incl), Previous() the last entry before prev_bound (or at it); the
// bounds are whole entries (value and record pointer), so equal values are
// walked in slot order and a write between two reads never makes a walk skip
// or repeat an entry. The tree cursor of the entry last read is only a
// shortcut, used while the tree is unchanged (BTree::Valid). Physical order:
// Next() takes the first live slot >= next_slot, Previous() the last <=
// prev_slot. A slot that does not read back whole is passed over, never
// returned.
#ifndef HINV_RUNTIME_STORAGE_CURSOR_H_
#define HINV_RUNTIME_STORAGE_CURSOR_H_

#include <cstdint>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/key_codec.h"
#include "runtime/storage/key_tree.h"
#include "runtime/storage/slot_store.h"

namespace hinv::rt {

class Cursor {
 public:
  enum class Order { kNone, kKey, kPhysical };
  struct Position {
    Order order = Order::kNone;
    int key = 0;  // from 0
    std::vector<uint8_t> next_bound, prev_bound;
    bool next_incl = true, prev_incl = true;
    BTree::Cursor
        cursor;  // at the entry last read, while the tree is unchanged
    bool cursor_valid = false;
    uint32_t next_slot = 1, prev_slot = 0;
  };

  Cursor(const std::vector<KeyCodec>& codecs, SlotStore* store)
      : codecs_(codecs), store_(store) {}

  Order order() const { return pos_.order; }
  int key() const { return pos_.key; }
  const Position& position() const { return pos_; }
  void Restore(const Position& p) { pos_ = p; }

  void Clear() { pos_ = Position(); }
  // Before the first entry of key (dir < 0) or after the last (dir > 0).
  void AtEdge(int key, int dir);
  // At record's value of key: with a pointer at that very entry, without it
  // around every entry of the value.
  void AtValue(int key, const uint8_t* record, bool with_pointer,
               uint32_t pointer);
  // Physical order from slot `from` (0: before slot 1).
  void AtSlot(uint32_t from);
  // Just read `entry` of key, found at tree cursor c.
  void AtEntry(int key, const uint8_t* entry, const BTree::Cursor& c);
  // Just read record in slot pointer, in the order already set.
  void After(const uint8_t* record, uint32_t pointer);
  // The tree changed under a cursor that cannot tell (keys dropped).
  void ForgetTreeCursor() { pos_.cursor_valid = false; }

  // The next live record in direction dir (physical order); moves past it
  // and leaves its slot in the store's scratch. *found is 0 at the end, the
  // position then past that end.
  Status FindPhysical(int dir, uint32_t* found);
  // The same in key order through tree. *tree_fault says an error came from
  // the tree (the keys are then not to be trusted) rather than the data;
  // the position is then as it was before the call.
  Status FindKeyed(BTree& tree, int dir, uint32_t* found, bool* tree_fault);
  // Whether a key entry names the record read for it (state st, in the
  // store's scratch): a slot of the file, not deleted, holding the entry's
  // value. 47 when not. A slot that does not read back whole is the
  // record's damage, not the key's.
  Status CheckEntry(const KeyCodec& codec, const uint8_t* entry, uint32_t ptr,
                    SlotState st) const;

 private:
  void Reset();
  void SetPastEnd(int dir);
  // The walk stops at entry, found at tree cursor c.
  void StopAt(const uint8_t* entry, const BTree::Cursor& c);
  void PrefetchAhead(BTree& tree, const BTree::Cursor& c, int dir);

  const std::vector<KeyCodec>& codecs_;
  SlotStore* store_;
  Position pos_;
  // How far the records of a leaf have been asked for: the leaf of key
  // ahead_key_ in direction ahead_dir_, up to (not including) index
  // ahead_to_. Only a hint of what is already on its way.
  int ahead_key_ = -1;
  uint32_t ahead_leaf_ = 0;
  int ahead_dir_ = 0;
  int ahead_to_ = 0;
  int ahead_window_ = 0;  // how far past the entry read it asks now
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_CURSOR_H_
