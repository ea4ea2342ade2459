/*
 * Keeps sets of fixed-length entries in sorted order, one B+ tree per key, all in a single paged
 * file with checksums. Trees reach their pages through a shared cache: readers use Peek, which may
 * point straight into a mapped view of the file, while writers take a private copy with Get,
 * change it and mark it dirty. Nothing is evicted until Trim runs, so page pointers hold through a
 * tree operation but not past a Trim. The header page carries a clean flag: it is cleared on disk
 * before pages change and set again only after they are all synced, and Open refuses a file
 * without it.
 */
#include "runtime/storage/key_tree.h"

#include <algorithm>
#include <cstring>

#include "runtime/base/crc32c.h"
#include "runtime/base/little_endian.h"

namespace hinv::rt {

namespace {

constexpr uint8_t kLeaf = 1;
constexpr uint8_t kInternal = 2;
constexpr size_t kPageHeader = 16;
constexpr char kKeyMagic[8] = {'H', 'I', 'N', 'V', 'K', 'E', 'Y', 0x1A};

// Page accessors. Leaf: type, count, next, prev, entries from byte 16.
// Internal: type, separator count, then children (u32) from byte 16 and
// separators after the children's room.
uint8_t Type(const uint8_t* pg) { return pg[0]; }
uint16_t Count(const uint8_t* pg) { return Get16(pg + 2); }
void SetCount(uint8_t* pg, uint16_t n) { Put16(pg + 2, n); }
uint32_t NextLeaf(const uint8_t* pg) { return Get32(pg + 4); }
uint32_t PrevLeaf(const uint8_t* pg) { return Get32(pg + 8); }
void SetNext(uint8_t* pg, uint32_t v) { Put32(pg + 4, v); }
void SetPrev(uint8_t* pg, uint32_t v) { Put32(pg + 8, v); }

// A page that is not what the tree expects: the keys must be rebuilt.
Status Corrupt(const std::string& what) {
  return Status(kKeysDamaged, "Key File Is Damaged: " + what);
}
Status Corrupt(const std::string& what, uint32_t pno) {
  return Corrupt(what + " (page " + std::to_string(pno) + ")");
}

}  // namespace

// The page number goes into the sum ahead of the bytes, so a sound page written at the wrong place
// fails its check too. The four bytes that hold the checksum are left out: the sum runs up to them
// and then carries on after them.
uint32_t KeyPageCrc(uint32_t pno, const uint8_t* pg) {
  uint32_t crc = Crc32cPrefixed(pno, 4, pg, kPageCrcAt);
  return Crc32c(pg + kPageCrcAt + 4, kKeyPageSize - kPageCrcAt - 4, crc);
}

// Must come after the last change to the page, for any later byte written would make the stored
// checksum wrong.
void SealKeyPage(uint32_t pno, uint8_t* pg) {
  Put32(pg + kPageCrcAt, KeyPageCrc(pno, pg));
}

// ---------------------------------------------------------------- PageCache

void PageCache::MapOnce() {
  // A failed mapping is remembered in view_failed_, so that later reads go to ReadAt at once
  // instead of trying to map again.
  if (view_ == nullptr && !view_failed_ && UseView()) {
    view_ = file_->Map(uint64_t{page_count_} * kKeyPageSize, &view_len_);
    view_failed_ = view_ == nullptr;
  }
}

// Maps the file anew once its pages have outgrown the view. A remembered page that pointed into
// the old view is forgotten, since that address may no longer be valid. The checked_ marks stay,
// as they belong to page numbers and not to addresses.
void PageCache::Refresh() {
  if (view_ == nullptr || view_failed_) return;
  if (uint64_t{page_count_} * kKeyPageSize <= view_len_) return;
  view_ = file_->Map(uint64_t{page_count_} * kKeyPageSize, &view_len_);
  view_failed_ = view_ == nullptr;
  if (last_is_view_) Forget();
}

// Gives a page for reading only. It points into the mapped view when it can and otherwise falls
// back on a cached copy from Get.
Status PageCache::Peek(uint32_t pno, const uint8_t** page) {
  if (pno == last_pno_ && last_page_ != nullptr) {
    *page = last_page_;
    return Status::OK();
  }
  const uint64_t off = uint64_t{pno} * kKeyPageSize;
  // A page that is in map_ may hold changes not yet written, so the view is used only for pages
  // that have no cached copy.
  if (pno != 0 && pno < page_count_ && UseView() &&
      map_.find(pno) == map_.end()) {
    MapOnce();
    if (view_ && off + kKeyPageSize <= view_len_) {
      const uint8_t* at = view_ + off;
      if (pno >= checked_.size()) checked_.resize(page_count_, false);
      // A page in the view is summed on first use only; WriteBack takes the mark away when it
      // writes the page again.
      if (!checked_[pno]) {
        if (Get32(at + kPageCrcAt) != KeyPageCrc(pno, at))
          return Corrupt("a page fails its checksum", pno);
        checked_[pno] = true;
      }
      *page = at;
      Remember(pno, const_cast<uint8_t*>(at), true);
      return Status::OK();
    }
  }
  uint8_t* copy;
  Status s = Get(pno, &copy);
  *page = copy;
  return s;
}

// Gives a page the caller may change, always as a copy owned by the cache. The caller must follow
// a change with MarkDirty, or the change is lost when the page is evicted.
Status PageCache::Get(uint32_t pno, uint8_t** page) {
  // A remembered page that lies in the view is passed over here, because callers of Get may write
  // to what they are given.
  if (pno == last_pno_ && last_page_ != nullptr && !last_is_view_) {
    *page = last_page_;
    return Status::OK();
  }
  auto it = map_.find(pno);
  if (it != map_.end()) {
    // The page moves to the front of the list, since Trim evicts from the back. Splicing relinks
    // the node, so the iterators kept in the slots stay valid.
    if (it->second.lru != lru_.begin())
      lru_.splice(lru_.begin(), lru_, it->second.lru);
    *page = it->second.data.get();
    Remember(pno, *page);
    return Status::OK();
  }
  // Page 0 is the header and belongs to no tree, which also lets 0 stand for "no page" in the leaf
  // links.
  if (pno == 0 || pno >= page_count_)
    return Corrupt("a link leads outside the file", pno);
  std::unique_ptr<uint8_t[]> data = NewPage();
  // A page not in the cache is on disk: it was built or written back.
  uint64_t off = uint64_t{pno} * kKeyPageSize;
  MapOnce();
  if (view_ && UseView() && off + kKeyPageSize <= view_len_) {
    std::memcpy(data.get(), view_ + off, kKeyPageSize);
  } else {
    size_t got = 0;
    Status s = file_->ReadAt(off, kKeyPageSize, data.get(), &got);
    if (!s.ok()) return s;
    // A short read is filled out with zeros, which clears what a reused block held before; the
    // checksum below then decides whether the page counts.
    if (got < kKeyPageSize)
      std::memset(data.get() + got, 0, kKeyPageSize - got);
  }
  if (Get32(data.get() + kPageCrcAt) != KeyPageCrc(pno, data.get())) {
    spare_.push_back(std::move(data));
    return Corrupt("a page fails its checksum", pno);
  }
  // The page enters the list and the map only after its checksum has passed, so a damaged page is
  // never cached.
  lru_.push_front(pno);
  Slot& slot = map_[pno];
  slot.data = std::move(data);
  slot.lru = lru_.begin();
  *page = slot.data.get();
  Remember(pno, *page);
  return Status::OK();
}

// The block comes back with undefined or old contents. Get fills it from the file and Allocate
// clears it.
std::unique_ptr<uint8_t[]> PageCache::NewPage() {
  if (spare_.empty())
    return std::make_unique_for_overwrite<uint8_t[]>(kKeyPageSize);
  std::unique_ptr<uint8_t[]> page = std::move(spare_.back());
  spare_.pop_back();
  return page;
}

// Adds a page at the end of the page numbering. The file itself does not grow until the page is
// written back, so the slot starts out dirty: the cached copy is the only one there is.
uint8_t* PageCache::Allocate(uint32_t* pno) {
  *pno = page_count_++;
  lru_.push_front(*pno);
  Slot& slot = map_[*pno];
  slot.data = NewPage();
  std::memset(slot.data.get(), 0, kKeyPageSize);
  slot.dirty = true;
  slot.lru = lru_.begin();
  return slot.data.get();
}

void PageCache::NoteOrdered(uint32_t pno) {
  // Order is noted only for a page whose checksum has passed, so that WriteBack, which clears both
  // marks together, ends the two at the same time.
  if (!InPlace(pno) || pno >= checked_.size() || !checked_[pno]) return;
  if (pno >= ordered_.size()) ordered_.resize(checked_.size(), false);
  ordered_[pno] = true;
}

// Does nothing for a page that is not cached, so it belongs after the Get or Allocate that brought
// the page in.
void PageCache::MarkDirty(uint32_t pno) {
  auto it = map_.find(pno);
  if (it != map_.end()) it->second.dirty = true;
}

// Writes the dirty pages among pnos, joining neighbours into one write of up to 16 pages. Pages 4,
// 5, 6 and 9 go out as a run of three and a single page. All the numbers given must be in the
// cache, for map_[pno] would otherwise make an empty slot.
Status PageCache::WriteBack(std::vector<uint32_t> pnos) {
  constexpr size_t kRunPages = 16;
  std::erase_if(pnos, [this](uint32_t pno) { return !map_[pno].dirty; });
  std::sort(pnos.begin(), pnos.end());
  for (size_t i = 0; i < pnos.size();) {
    size_t n = 1;
    while (n < kRunPages && i + n < pnos.size() && pnos[i + n] == pnos[i] + n)
      ++n;
    const uint8_t* bytes = nullptr;
    if (n > 1) run_.resize(kRunPages * kKeyPageSize);
    for (size_t k = 0; k < n; ++k) {
      uint32_t pno = pnos[i + k];
      uint8_t* pg = map_[pno].data.get();
      SealKeyPage(pno, pg);
      // The bytes on disk are about to change, so what was learned about the old ones no longer
      // holds, and a later read in place checks the page again.
      if (pno < checked_.size()) checked_[pno] = false;
      if (pno < ordered_.size()) ordered_[pno] = false;
      if (n == 1)
        bytes = pg;
      else
        std::memcpy(run_.data() + k * kKeyPageSize, pg, kKeyPageSize);
    }
    if (n > 1) bytes = run_.data();
    Status s = file_->WriteAt(uint64_t{pnos[i]} * kKeyPageSize, bytes,
                              n * kKeyPageSize);
    if (!s.ok()) return s;
    // Pages turn clean only after their run has been written. When a write fails, that run and
    // those after it stay dirty and can be tried again.
    for (size_t k = 0; k < n; ++k) map_[pnos[i + k]].dirty = false;
    i += n;
  }
  return Status::OK();
}

// Evicts the least recently used pages once the cache is over its capacity, and ends the life of
// pointers into them. It must not run while a tree operation still holds a page.
Status PageCache::Trim() {
  if (map_.size() <= capacity_) return Status::OK();
  // Going a sixteenth below capacity spares the next few loads another trim. With a capacity of
  // 1600, the 1601st page brings the cache down to 1500, so 101 pages leave together and can be
  // written in runs.
  const size_t keep = capacity_ - capacity_ / 16;
  std::vector<uint32_t> out;
  auto it = lru_.end();
  while (map_.size() - out.size() > keep) out.push_back(*--it);
  Status s = WriteBack(out);
  if (!s.ok()) return s;  // what was written is clean; nothing is evicted
  for (uint32_t pno : out) {
    auto slot = map_.find(pno);
    lru_.erase(slot->second.lru);
    spare_.push_back(std::move(slot->second.data));
    map_.erase(slot);
    if (pno == last_pno_) Forget();
  }
  return Status::OK();
}

Status PageCache::Flush() {
  // In page order, so the writes run forward through the file.
  std::vector<uint32_t> all;
  all.reserve(map_.size());
  for (auto& [pno, slot] : map_) all.push_back(pno);
  return WriteBack(std::move(all));
}

// Drops dirty pages without writing them; a caller that wants them kept must Flush first.
void PageCache::Clear() {
  map_.clear();
  lru_.clear();
  spare_.clear();
  checked_.clear();
  ordered_.clear();
  Forget();
}

// -------------------------------------------------------------------- BTree

size_t BTree::leaf_capacity() const {
  return (kKeyPageSize - kPageHeader) / meta_->entry_len;
}

bool BTree::SoundLeaf(const uint8_t* pg) const {
  return Type(pg) == kLeaf && Count(pg) <= leaf_capacity();
}

size_t BTree::internal_children() const {
  // A node with k children has k - 1 separators, so 4k + (k - 1)e must fit the space, which gives
  // k = (space + e) / (4 + e). With 1000 bytes and 20-byte entries that is 42: 168 + 820 = 988
  // bytes, while 43 children would need 1012.
  return (kKeyPageSize - kPageHeader + meta_->entry_len) /
         (4 + meta_->entry_len);
}

namespace {

struct Node {
  uint8_t* pg;
  size_t e;     // entry length
  size_t room;  // internal: children room
  uint8_t* entry(size_t i) const { return pg + kPageHeader + i * e; }
  uint32_t child(size_t i) const { return Get32(pg + kPageHeader + 4 * i); }
  void set_child(size_t i, uint32_t v) { Put32(pg + kPageHeader + 4 * i, v); }
  // Separators start after the room for a full set of children, not after the children in use, so
  // adding a child does not shift them.
  uint8_t* sep(size_t i) const { return pg + kPageHeader + 4 * room + i * e; }
};

// Number of entries in [base, base + n) that are < bound (or <= bound).
size_t Bound(const uint8_t* base, size_t n, size_t e, const uint8_t* bound,
             bool upper) {
  // Binary search by memcmp, so entries must be encoded such that their byte order is their key
  // order. Among 10, 20, 30 with bound 20 the result is 1, or 2 when upper is set.
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = std::memcmp(base + mid * e, bound, e);
    if (c < 0 || (upper && c == 0))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

// Walks from the root to the leaf where bound belongs. With path given, it also records the
// internal pages passed and the child taken in each, root first, which InsertIntoParent later
// unwinds from the back.
Status BTree::DescendToLeaf(const uint8_t* bound, uint32_t* leaf,
                            std::vector<std::pair<uint32_t, int>>* path) {
  uint32_t pno = meta_->root;
  size_t e = meta_->entry_len;
  for (uint32_t level = meta_->height; level > 1; --level) {
    const uint8_t* pg;
    Status s = cache_->Peek(pno, &pg);
    if (!s.ok()) return s;
    if (Type(pg) != kInternal || Count(pg) + 1u > internal_children())
      return Corrupt("an internal page is not one", pno);
    const uint8_t* seps = pg + kPageHeader + 4 * internal_children();
    // The upper bound sends an entry equal to a separator to the right, because a separator is the
    // lowest entry its right-hand child may hold. With separators 20 and 40, entry 20 goes to
    // child 1.
    size_t i = Bound(seps, Count(pg), e, bound, true);
    if (path) path->push_back({pno, static_cast<int>(i)});
    pno = Get32(pg + kPageHeader + 4 * i);
  }
  *leaf = pno;
  return Status::OK();
}

Status BTree::LeafFor(const uint8_t* bound, uint32_t* pno, const uint8_t** pg) {
  Status s = DescendToLeaf(bound, pno, nullptr);
  if (!s.ok()) return s;
  if (!(s = cache_->Peek(*pno, pg)).ok()) return s;
  if (!SoundLeaf(*pg)) return Corrupt("a leaf page is not one", *pno);
  return Status::OK();
}

// Finds the first entry at or after bound, or strictly after it when not inclusive. The cursor is
// set one place before the target and Step does the rest, so a target in a following leaf, or past
// empty leaves, needs no special case here.
Status BTree::SeekFirst(const uint8_t* bound, bool inclusive, Cursor* c,
                        bool* found) {
  *found = false;
  uint32_t pno;
  const uint8_t* pg;
  Status s = LeafFor(bound, &pno, &pg);
  if (!s.ok()) return s;
  size_t i =
      Bound(pg + kPageHeader, Count(pg), meta_->entry_len, bound, !inclusive);
  *c = Cursor{pno, static_cast<int>(i) - 1, version_};
  // The cursor stands before the whole tree, so a forward walk from here to the other end must
  // meet all entries; Step checks the count there.
  if (i == 0 && PrevLeaf(pg) == 0) c->edge = -1;
  return Step(c, 1, found);
}

// The mirror of SeekFirst: the cursor is set just after the last entry that fits, and one step
// back lands on it.
Status BTree::SeekLast(const uint8_t* bound, bool inclusive, Cursor* c,
                       bool* found) {
  *found = false;
  uint32_t pno;
  const uint8_t* pg;
  Status s = LeafFor(bound, &pno, &pg);
  if (!s.ok()) return s;
  size_t i =
      Bound(pg + kPageHeader, Count(pg), meta_->entry_len, bound, inclusive);
  *c = Cursor{pno, static_cast<int>(i), version_};
  if (i == Count(pg) && NextLeaf(pg) == 0) c->edge = 1;
  return Step(c, -1, found);
}

// A leaf read in place has its entries compared once, the first time a
// walk steps inside it, instead of at every step; one found out of order is
// left to the step-by-step check, which says where.
bool BTree::LeafInOrder(uint32_t pno, const uint8_t* pg, int n) {
  // Only a leaf read in place can keep the mark. A cached copy may change under Insert or Erase,
  // so for it Step compares entry by entry.
  if (cache_->InPlaceOrdered(pno)) return true;
  if (!cache_->InPlace(pno)) return false;
  const size_t e = meta_->entry_len;
  const uint8_t* base = pg + kPageHeader;
  for (int i = 1; i < n; ++i)
    if (std::memcmp(base + size_t(i - 1) * e, base + size_t(i) * e, e) >= 0)
      return false;
  cache_->NoteOrdered(pno);
  return cache_->InPlaceOrdered(pno);
}

// Moves the cursor one entry in direction dir, following leaf links and passing over empty leaves.
// While it moves it tests the chain against the tree, so damage shows up as an error rather than
// as missing or repeated entries. At the end of the chain it returns OK with found false.
Status BTree::Step(Cursor* c, int dir, bool* found) {
  *found = false;
  const size_t e = meta_->entry_len;
  uint32_t pno = c->leaf;
  int i = c->index + (dir > 0 ? 1 : -1);
  // The entry stepped from: the one found must lie beyond it. Pages stay
  // where they are for the length of one tree call, so it is not copied.
  const uint8_t* from = nullptr;
  uint32_t came_from = 0;  // the leaf whose link led to pno
  if (c->dir != dir) {
    // After a turn the step count no longer covers a walk from one end, so the end-to-end check is
    // given up.
    if (c->dir != 0) c->edge = 0;  // the walk turned
    c->dir = dir;
    c->steps = 0;
  }
  // A damaged chain could run in a circle: no walk is longer than the file.
  for (uint32_t walked = 0;; ++walked) {
    if (walked > cache_->page_count())
      return Corrupt("the leaf chain runs in a circle", pno);
    const uint8_t* pg;
    Status s = cache_->Peek(pno, &pg);
    if (!s.ok()) return s;
    if (!SoundLeaf(pg)) return Corrupt("a leaf page is not one", pno);
    // Neighbouring leaves must name each other: a leaf entered through a next link has to have the
    // leaf just left as its prev.
    if (came_from != 0 && (dir > 0 ? PrevLeaf(pg) : NextLeaf(pg)) != came_from)
      return Corrupt("the leaf chain is broken", pno);
    int n = Count(pg);
    // A cursor resting at an edge, with index -1 or n, has no entry to compare with, and from
    // stays null.
    if (walked == 0 && c->index >= 0 && c->index < n)
      from = pg + kPageHeader + size_t(c->index) * e;
    if (i >= 0 && i < n) {
      const uint8_t* at = pg + kPageHeader + size_t(i) * e;
      // Inside the leaf stepped from, a leaf found in order needs no
      // comparison; entering the next leaf always compares.
      if (from != nullptr && !(walked == 0 && LeafInOrder(pno, pg, n))) {
        int order = std::memcmp(at, from, e);
        if (dir > 0 ? order <= 0 : order >= 0)
          return Corrupt("the leaves are out of order", pno);
      }
      // Entering a leaf by its link: the tree must lead to it too, or the
      // chain has passed over entries.
      if (came_from != 0) {
        uint32_t by_tree = 0;
        if (!(s = DescendToLeaf(at, &by_tree, nullptr)).ok()) return s;
        if (by_tree != pno)
          return Corrupt("a leaf is not where the tree leads", pno);
      }
      // Counts entries found in one direction. More than the tree holds means that some were met
      // twice.
      if (++c->steps > meta_->entries)
        return Corrupt("a walk finds more entries than the key holds", pno);
      c->leaf = pno;
      c->index = i;
      *found = true;
      return Status::OK();
    }
    uint32_t next = dir > 0 ? NextLeaf(pg) : PrevLeaf(pg);
    if (next == 0) {
      // This applies only to a walk that began beyond the opposite end and never turned. In a tree
      // of 100 entries the step after the hundredth arrives here with steps at 100; any other
      // count means the chain lost entries.
      if (c->edge == -dir && c->steps != meta_->entries)
        return Corrupt("a walk from end to end finds " +
                           std::to_string(c->steps) + " of " +
                           std::to_string(meta_->entries) + " entries",
                       pno);
      // Rest at the edge so a later step the other way finds the end entry.
      c->leaf = pno;
      c->index = dir > 0 ? n : -1;
      return Status::OK();
    }
    came_from = pno;
    pno = next;
    if (dir > 0) {
      i = 0;
    } else {
      const uint8_t* prev;
      if (!(s = cache_->Peek(pno, &prev)).ok()) return s;
      if (!SoundLeaf(prev)) return Corrupt("a leaf page is not one", pno);
      // An empty leaf gives -1, which fails the range test on the next round and sends the walk on
      // to the leaf before.
      i = Count(prev) - 1;
    }
  }
}

// The entry points into the page and is not copied. Call it only after a step that found
// something, since a cursor resting at an edge is reported as damage.
Status BTree::EntryAt(const Cursor& c, const uint8_t** entry) {
  const uint8_t* pg;
  Status s = cache_->Peek(c.leaf, &pg);
  if (!s.ok()) return s;
  if (c.index < 0 || c.index >= Count(pg))
    return Corrupt("an entry is not where the walk left it", c.leaf);
  *entry = pg + kPageHeader + size_t(c.index) * meta_->entry_len;
  return Status::OK();
}

// Looks offset entries away within the cursor's own leaf and never follows a link. Null means only
// that the entry is not to be had here, not that the tree ends.
const uint8_t* BTree::EntryNear(const Cursor& c, int offset) {
  const uint8_t* pg;
  if (!cache_->Peek(c.leaf, &pg).ok()) return nullptr;
  int i = c.index + offset;
  if (i < 0 || i >= Count(pg) || !SoundLeaf(pg)) return nullptr;
  return pg + kPageHeader + size_t(i) * meta_->entry_len;
}

const uint8_t* BTree::LeafEntries(const Cursor& c, int* count) {
  const uint8_t* pg;
  if (!cache_->Peek(c.leaf, &pg).ok() || !SoundLeaf(pg)) return nullptr;
  *count = Count(pg);
  return pg + kPageHeader;
}

// Adds an entry, splitting the leaf when it is full. Equal entries are not looked for, so the
// caller must make sure the entry is new: walks and Verify both demand strictly rising entries.
Status BTree::Insert(const uint8_t* entry) {
  std::vector<std::pair<uint32_t, int>> path;
  uint32_t pno;
  Status s = DescendToLeaf(entry, &pno, &path);
  if (!s.ok()) return s;
  uint8_t* pg;
  if (!(s = cache_->Get(pno, &pg)).ok()) return s;
  if (!SoundLeaf(pg)) return Corrupt("a leaf page is not one", pno);
  size_t e = meta_->entry_len;
  size_t n = Count(pg);
  size_t at = Bound(pg + kPageHeader, n, e, entry, false);
  // Cursors carry the version they were made at, and places in this leaf are about to shift.
  ++version_;
  ++meta_->entries;
  cache_->MarkDirty(pno);
  if (n < leaf_capacity()) {
    uint8_t* base = pg + kPageHeader;
    std::memmove(base + (at + 1) * e, base + at * e, (n - at) * e);
    std::memcpy(base + at * e, entry, e);
    SetCount(pg, uint16_t(n + 1));
    return Status::OK();
  }
  // Split: the left half stays, the right half moves to a new leaf.
  std::vector<uint8_t> all((n + 1) * e);
  std::memcpy(all.data(), pg + kPageHeader, at * e);
  std::memcpy(all.data() + at * e, entry, e);
  std::memcpy(all.data() + (at + 1) * e, pg + kPageHeader + at * e,
              (n - at) * e);
  // A full leaf of 10 entries plus the new one makes 11: 5 stay and 6 move right. Since the new
  // entry was merged in first, it may land on either side.
  size_t left_n = (n + 1) / 2;
  uint32_t rno;
  uint8_t* right = cache_->Allocate(&rno);
  // Allocate may not move pg: the cache keeps pages in their own blocks.
  right[0] = kLeaf;
  SetCount(right, uint16_t(n + 1 - left_n));
  std::memcpy(right + kPageHeader, all.data() + left_n * e,
              (n + 1 - left_n) * e);
  SetCount(pg, uint16_t(left_n));
  std::memcpy(pg + kPageHeader, all.data(), left_n * e);
  uint32_t old_next = NextLeaf(pg);
  SetNext(right, old_next);
  SetPrev(right, pno);
  SetNext(pg, rno);
  // The leaf that followed must now point back to the new one, or a backward walk would pass over
  // the right half.
  if (old_next != 0) {
    uint8_t* nx;
    if (!(s = cache_->Get(old_next, &nx)).ok()) return s;
    SetPrev(nx, rno);
    cache_->MarkDirty(old_next);
  }
  // The right leaf's first entry becomes the separator, which agrees with the descent sending
  // equal entries to the right.
  std::vector<uint8_t> sep(right + kPageHeader, right + kPageHeader + e);
  return InsertIntoParent(path, sep.data(), rno);
}

Status BTree::InsertIntoParent(std::vector<std::pair<uint32_t, int>>& path,
                               const uint8_t* sep_in, uint32_t right) {
  size_t e = meta_->entry_len;
  size_t room = internal_children();
  std::vector<uint8_t> sep(sep_in, sep_in + e);
  // Climbs the recorded path until a node has room. If child 1 of a node with separators 20 and 40
  // splits at 30, the separators become 20, 30, 40 and the new page becomes child 2.
  while (!path.empty()) {
    auto [pno, ci] = path.back();
    path.pop_back();
    uint8_t* pg;
    Status s = cache_->Get(pno, &pg);
    if (!s.ok()) return s;
    cache_->MarkDirty(pno);
    Node node{pg, e, room};
    size_t nsep = Count(pg);
    // Gather, insert the separator at ci and the child at ci + 1.
    std::vector<uint8_t> seps((nsep + 1) * e);
    std::vector<uint32_t> kids(nsep + 2);
    std::memcpy(seps.data(), node.sep(0), ci * e);
    std::memcpy(seps.data() + ci * e, sep.data(), e);
    std::memcpy(seps.data() + (ci + 1) * e, node.sep(ci), (nsep - ci) * e);
    for (size_t i = 0, j = 0; i <= nsep; ++i) {
      kids[j++] = node.child(i);
      if (i == size_t(ci)) kids[j++] = right;
    }
    // The node would now have nsep + 2 children, and room is counted in children.
    if (nsep + 2 <= room) {
      SetCount(pg, uint16_t(nsep + 1));
      for (size_t i = 0; i < kids.size(); ++i) node.set_child(i, kids[i]);
      std::memcpy(node.sep(0), seps.data(), (nsep + 1) * e);
      return Status::OK();
    }
    // Split the internal node; the middle separator moves up.
    size_t total = nsep + 1;  // separators
    // With 5 separators and 6 children, mid is 2: the left node keeps separators 0 and 1 with
    // children 0 to 2, separator 2 moves up, and the right node takes separators 3 and 4 with
    // children 3 to 5. Unlike a leaf split, the middle one is kept in neither half.
    size_t mid = total / 2;
    uint32_t rno;
    uint8_t* rpg = cache_->Allocate(&rno);
    rpg[0] = kInternal;
    Node rnode{rpg, e, room};
    SetCount(pg, uint16_t(mid));
    for (size_t i = 0; i <= mid; ++i) node.set_child(i, kids[i]);
    std::memcpy(node.sep(0), seps.data(), mid * e);
    size_t rs = total - mid - 1;
    SetCount(rpg, uint16_t(rs));
    for (size_t i = 0; i <= rs; ++i) rnode.set_child(i, kids[mid + 1 + i]);
    std::memcpy(rnode.sep(0), seps.data() + (mid + 1) * e, rs * e);
    std::memcpy(sep.data(), seps.data() + mid * e, e);
    right = rno;
  }
  // The root split: a new root above it.
  uint32_t rootno;
  uint8_t* root = cache_->Allocate(&rootno);
  root[0] = kInternal;
  Node rn{root, e, room};
  SetCount(root, 1);
  // The old root stays on its page as the left child. The height must grow with the new root,
  // because descents count levels to know when they have reached a leaf.
  rn.set_child(0, meta_->root);
  rn.set_child(1, right);
  std::memcpy(rn.sep(0), sep.data(), e);
  meta_->root = rootno;
  ++meta_->height;
  return Status::OK();
}

// Removes an exact match, and leaves the tree untouched with found false when there is none.
// Separators above stay as they are: they bound the leaf's range and need not be entries that
// still exist.
Status BTree::Erase(const uint8_t* entry, bool* found) {
  *found = false;
  uint32_t pno;
  Status s = DescendToLeaf(entry, &pno, nullptr);
  if (!s.ok()) return s;
  uint8_t* pg;
  if (!(s = cache_->Get(pno, &pg)).ok()) return s;
  if (!SoundLeaf(pg)) return Corrupt("a leaf page is not one", pno);
  size_t e = meta_->entry_len;
  size_t n = Count(pg);
  size_t at = Bound(pg + kPageHeader, n, e, entry, false);
  if (at >= n || std::memcmp(pg + kPageHeader + at * e, entry, e) != 0)
    return Status::OK();
  // Leaves may run empty; they stay in the chain until the keys are rebuilt.
  uint8_t* base = pg + kPageHeader;
  std::memmove(base + at * e, base + (at + 1) * e, (n - at - 1) * e);
  SetCount(pg, uint16_t(n - 1));
  cache_->MarkDirty(pno);
  ++version_;
  --meta_->entries;
  *found = true;
  return Status::OK();
}

// Carried through the recursion so that leaves, met in tree order, can be compared with their
// chain and with the entry before them, even across leaves.
struct BTree::VerifyState {
  std::vector<bool>* seen;
  uint32_t last_leaf = 0;       // the leaf before, in tree order
  uint32_t last_leaf_next = 0;  // its link to the next leaf
  std::vector<uint8_t> last_entry;
  uint64_t entries = 0;
};

Status BTree::Verify(std::vector<bool>* seen) {
  VerifyState st;
  st.seen = seen;
  // The height also limits how deep VerifyNode recurses, so it is checked before the walk starts.
  if (meta_->height == 0 || meta_->height > 16)
    return Corrupt("a tree has an impossible height");
  Status s = VerifyNode(meta_->root, meta_->height, nullptr, nullptr, &st);
  if (!s.ok()) return s;
  if (st.last_leaf_next != 0)
    return Corrupt("the leaf chain runs past the tree", st.last_leaf);
  if (st.entries != meta_->entries)
    return Corrupt("a tree holds " + std::to_string(st.entries) +
                   " entries where its header says " +
                   std::to_string(meta_->entries));
  return Status::OK();
}

// Entries of the subtree at pno lie in [lo, hi) (no bound where null).
Status BTree::VerifyNode(uint32_t pno, uint32_t level, const uint8_t* lo,
                         const uint8_t* hi, VerifyState* st) {
  const size_t e = meta_->entry_len;
  std::vector<bool>& seen = *st->seen;
  if (pno == 0 || pno >= seen.size())
    return Corrupt("a link leads outside the file", pno);
  // The marks are shared by all trees of the file, so this catches loops as well as a page claimed
  // by two trees.
  if (seen[pno]) return Corrupt("a page is reached twice", pno);
  seen[pno] = true;
  uint8_t* pg;
  // Get sums any page it has to load, even one whose check in place has already passed.
  Status s = cache_->Get(pno, &pg);
  if (!s.ok()) return s;
  auto in_bounds = [&](const uint8_t* x) {
    return (lo == nullptr || std::memcmp(x, lo, e) >= 0) &&
           (hi == nullptr || std::memcmp(x, hi, e) < 0);
  };
  if (level > 1) {
    if (Type(pg) != kInternal || Count(pg) + 1u > internal_children())
      return Corrupt("an internal page is not one", pno);
    // Copied out: the walk below may evict this page.
    Node node{pg, e, internal_children()};
    size_t nsep = Count(pg);
    std::vector<uint32_t> kids(nsep + 1);
    for (size_t i = 0; i <= nsep; ++i) kids[i] = node.child(i);
    std::vector<uint8_t> seps(node.sep(0), node.sep(0) + nsep * e);
    for (size_t i = 0; i < nsep; ++i) {
      const uint8_t* sep = seps.data() + i * e;
      if (!in_bounds(sep) || (i > 0 && std::memcmp(sep - e, sep, e) >= 0))
        return Corrupt("separators are out of order", pno);
    }
    for (size_t i = 0; i <= nsep; ++i) {
      // Separators 20 and 40 split the range into below 20, 20 up to but not including 40, and 40
      // upwards; the outermost children inherit the parent's own bounds. These pointers lead into
      // seps, not into a page, so they outlast eviction.
      const uint8_t* clo = i == 0 ? lo : seps.data() + (i - 1) * e;
      const uint8_t* chi = i == nsep ? hi : seps.data() + i * e;
      if (!(s = VerifyNode(kids[i], level - 1, clo, chi, st)).ok()) return s;
    }
    return Status::OK();
  }
  if (!SoundLeaf(pg)) return Corrupt("a leaf page is not one", pno);
  // At the first leaf last_leaf is still 0, so its prev link must be 0 as well.
  if (PrevLeaf(pg) != st->last_leaf ||
      (st->last_leaf != 0 && st->last_leaf_next != pno))
    return Corrupt("the leaf chain is broken", pno);
  size_t n = Count(pg);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* x = pg + kPageHeader + i * e;
    if (!in_bounds(x) || (!st->last_entry.empty() &&
                          std::memcmp(st->last_entry.data(), x, e) >= 0))
      return Corrupt("the leaves are out of order", pno);
    st->last_entry.assign(x, x + e);
  }
  st->entries += n;
  st->last_leaf = pno;
  st->last_leaf_next = NextLeaf(pg);
  // Trimming after each leaf keeps a check of a large file within the cache's capacity. It may
  // evict this page, so pg is not used again.
  return cache_->Trim();
}

// Builds a tree bottom up from entries already sorted, writing straight to the file without
// passing through the cache. The entries must stay in memory until it returns, because the levels
// keep pointers to them for use as separators.
Status BTree::Build(File* file, PageCache* cache, TreeMeta* meta,
                    const uint8_t* const* sorted, size_t n) {
  BTree shape(cache, meta);
  const size_t e = meta->entry_len;
  // Leaves are built nine tenths full: the first adds after a build then
  // land in room left in their leaf instead of splitting it (a split writes
  // three pages more per key).
  const size_t per_leaf = shape.leaf_capacity() - shape.leaf_capacity() / 10;
  const size_t room = shape.internal_children();
  // Pages are gathered in a batch and written in one call.
  std::vector<uint8_t> batch;
  uint64_t batch_first = cache->page_count();
  // The pointer returned is good only until the next call, since growing the batch may move it.
  auto new_page = [&](uint32_t* pno) {
    *pno = cache->page_count();
    cache->set_page_count(*pno + 1);
    batch.resize(batch.size() + kKeyPageSize, 0);
    return batch.data() + batch.size() - kKeyPageSize;
  };
  auto flush = [&]() -> Status {
    if (batch.empty()) return Status::OK();
    for (size_t at = 0; at < batch.size(); at += kKeyPageSize)
      SealKeyPage(uint32_t(batch_first + at / kKeyPageSize), batch.data() + at);
    Status s =
        file->WriteAt(batch_first * kKeyPageSize, batch.data(), batch.size());
    batch.clear();
    batch_first = cache->page_count();
    return s;
  };
  constexpr size_t kBatchPages = 256;

  // Leaves. Each level is a list of (first entry, page).
  std::vector<std::pair<const uint8_t*, uint32_t>> level;
  // With 100 entries and 45 to a leaf there are three leaves, of 45, 45 and 10. No entries still
  // make one empty leaf, so a tree always has a root.
  size_t leaves = n == 0 ? 1 : (n + per_leaf - 1) / per_leaf;
  uint32_t first_leaf = cache->page_count();
  for (size_t l = 0; l < leaves; ++l) {
    uint32_t pno;
    uint8_t* pg = new_page(&pno);
    size_t from = l * per_leaf;
    size_t cnt = std::min(per_leaf, n - std::min(n, from));
    pg[0] = kLeaf;
    SetCount(pg, uint16_t(cnt));
    // Leaves take consecutive page numbers, so the next link can be written before that page
    // exists.
    SetPrev(pg, l == 0 ? 0 : pno - 1);
    SetNext(pg, l + 1 == leaves ? 0 : pno + 1);
    for (size_t i = 0; i < cnt; ++i)
      std::memcpy(pg + kPageHeader + i * e, sorted[from + i], e);
    level.push_back({cnt ? sorted[from] : nullptr, pno});
    if (batch.size() >= kBatchPages * kKeyPageSize) {
      Status s = flush();
      if (!s.ok()) return s;
    }
  }
  (void)first_leaf;
  uint32_t height = 1;
  // Internal levels until one node remains. Spread the children evenly so
  // that no node is left nearly empty.
  while (level.size() > 1) {
    std::vector<std::pair<const uint8_t*, uint32_t>> up;
    size_t nodes = (level.size() + room - 1) / room;
    // For 101 children and room for 100, two nodes get 51 and 50 instead of 100 and 1.
    size_t base = level.size() / nodes, extra = level.size() % nodes;
    size_t at = 0;
    for (size_t k = 0; k < nodes; ++k) {
      size_t kids = base + (k < extra ? 1 : 0);
      uint32_t pno;
      uint8_t* pg = new_page(&pno);
      pg[0] = kInternal;
      Node node{pg, e, room};
      SetCount(pg, uint16_t(kids - 1));
      for (size_t i = 0; i < kids; ++i) {
        node.set_child(i, level[at + i].second);
        // The first child needs no separator; its lowest entry goes up with the node and may
        // separate it from its neighbour on the level above.
        if (i > 0) std::memcpy(node.sep(i - 1), level[at + i].first, e);
      }
      up.push_back({level[at].first, pno});
      at += kids;
      if (batch.size() >= kBatchPages * kKeyPageSize) {
        Status s = flush();
        if (!s.ok()) return s;
      }
    }
    level.swap(up);
    ++height;
  }
  Status s = flush();
  if (!s.ok()) return s;
  meta->root = level[0].second;
  meta->height = height;
  meta->entries = static_cast<uint32_t>(n);
  return Status::OK();
}

// ------------------------------------------------------------------ KeyFile
//
// Header page: magic (8), format (4), page size (4), data file id (8), write
// epoch (8), slots (4), live records (4), clean (1), number of keys (1),
// 2 reserved, page count (4); from byte 48, 16 bytes per key: root (4),
// height (4), entries (4), entry length (2), 2 reserved; then the CRC-32C of
// everything before it.

namespace {
constexpr size_t kHeaderKeys = 48;
}

// The trees hold pointers into metas_, so that vector must keep its size from here on. The cache
// is built from file_, which must therefore be declared ahead of it.
KeyFile::KeyFile(std::unique_ptr<File> file, std::string path, size_t nkeys)
    : file_(std::move(file)),
      path_(std::move(path)),
      cache_(std::make_unique<PageCache>(file_.get(), kCachePages)),
      metas_(nkeys) {
  for (size_t k = 0; k < nkeys; ++k)
    trees_.push_back(std::make_unique<BTree>(cache_.get(), &metas_[k]));
}

// Writes page 0 directly and does not sync; the order against other writes is the caller's
// concern. The checksum follows the last key, so with two keys it stands at byte 80.
Status KeyFile::WriteHeader(bool clean, const State& st) {
  uint8_t pg[kKeyPageSize] = {};
  std::memcpy(pg, kKeyMagic, 8);
  Put32(pg + 8, kKeyFormat);
  Put32(pg + 12, kKeyPageSize);
  Put64(pg + 16, st.file_id);
  Put64(pg + 24, st.epoch);
  Put32(pg + 32, st.slots);
  Put32(pg + 36, st.live);
  pg[40] = clean ? 1 : 0;
  pg[41] = static_cast<uint8_t>(metas_.size());
  Put32(pg + 44, cache_->page_count());
  uint8_t* p = pg + kHeaderKeys;
  for (const TreeMeta& m : metas_) {
    Put32(p, m.root);
    Put32(p + 4, m.height);
    Put32(p + 8, m.entries);
    Put16(p + 12, m.entry_len);
    p += 16;
  }
  Put32(p, Crc32c(pg, p - pg));
  return file_->WriteAt(0, pg, kKeyPageSize);
}

// Accepts a key file only if it is clean and matches the data file's id, epoch and slots;
// otherwise it asks for a rebuild. Only the header is examined here, while tree pages are checked
// as they are read.
Status KeyFile::Open(Env* env, const std::string& path,
                     const std::vector<uint16_t>& entry_lens,
                     const State& expect, std::unique_ptr<KeyFile>* out,
                     uint32_t* live, bool read_only) {
  const Status rebuild(kRebuildKeys, "Key File Must Be Rebuilt");
  if (!env->Exists(path)) return rebuild;
  std::unique_ptr<File> file;
  Status s = env->Open(
      path, read_only ? OpenMode::kReadOnly : OpenMode::kReadWrite, &file);
  if (!s.ok()) return rebuild;
  uint8_t pg[kKeyPageSize];
  size_t got = 0;
  s = file->ReadAt(0, kKeyPageSize, pg, &got);
  if (!s.ok() || got < kKeyPageSize) return rebuild;
  size_t nkeys = entry_lens.size();
  // The place of the checksum follows from the caller's number of keys, so a header written for
  // another number is turned down before its sum is looked at.
  const uint8_t* crc_at = pg + kHeaderKeys + 16 * nkeys;
  if (std::memcmp(pg, kKeyMagic, 8) != 0 || Get32(pg + 8) != kKeyFormat ||
      Get32(pg + 12) != kKeyPageSize || pg[41] != nkeys ||
      Get32(crc_at) != Crc32c(pg, crc_at - pg))
    return rebuild;
  if (pg[40] != 1 || Get64(pg + 16) != expect.file_id ||
      Get64(pg + 24) != expect.epoch || Get32(pg + 32) != expect.slots)
    return rebuild;
  uint64_t size = 0;
  if (!file->Size(&size).ok()) return rebuild;
  uint32_t pages = Get32(pg + 44);
  if (uint64_t{pages} * kKeyPageSize > size) return rebuild;
  std::unique_ptr<KeyFile> kf(new KeyFile(std::move(file), path, nkeys));
  kf->cache_->set_page_count(pages);
  const uint8_t* p = pg + kHeaderKeys;
  for (size_t k = 0; k < nkeys; ++k, p += 16) {
    TreeMeta& m = kf->metas_[k];
    m.root = Get32(p);
    m.height = Get32(p + 4);
    m.entries = Get32(p + 8);
    m.entry_len = Get16(p + 12);
    // A record has one entry in each key, so all trees must hold exactly as many entries as there
    // are live records.
    if (m.entry_len != entry_lens[k] || m.root == 0 || m.root >= pages ||
        m.height == 0 || m.height > 16 || m.entries != Get32(pg + 36))
      return rebuild;
  }
  *live = Get32(pg + 36);
  *out = std::move(kf);
  return Status::OK();
}

Status KeyFile::Build(Env* env, const std::string& path,
                      const std::vector<uint16_t>& entry_lens,
                      const State& state, SortedSource source, void* ctx,
                      std::unique_ptr<KeyFile>* out) {
  std::unique_ptr<File> file;
  Status s = env->Open(path, OpenMode::kCreateExclusive, &file);
  if (!s.ok()) return s;
  std::unique_ptr<KeyFile> kf(
      new KeyFile(std::move(file), path, entry_lens.size()));
  // A dirty header first, synced before any page is written: a build cut
  // short is never taken for sound keys, whichever writes reach the disk.
  if (!(s = kf->WriteHeader(false, state)).ok()) return s;
  if (!(s = kf->file_->Sync()).ok()) return s;
  for (size_t k = 0; k < entry_lens.size(); ++k) {
    kf->metas_[k].entry_len = entry_lens[k];
    // A fresh list for each key, so the pointers for only one key are held at a time.
    std::vector<const uint8_t*> sorted;
    if (!(s = source(ctx, static_cast<int>(k), &sorted)).ok()) return s;
    s = BTree::Build(kf->file_.get(), kf->cache_.get(), &kf->metas_[k],
                     sorted.data(), sorted.size());
    if (!s.ok()) return s;
  }
  // The pages must be on disk before the header calls them clean; in the other order a power cut
  // could leave a clean header over pages that never arrived.
  if (!(s = kf->file_->Sync()).ok()) return s;
  if (!(s = kf->WriteHeader(true, state)).ok()) return s;
  if (!(s = kf->file_->Sync()).ok()) return s;
  *out = std::move(kf);
  return Status::OK();
}

// One set of marks serves all the trees. Pages that no tree reaches are not reported.
Status KeyFile::Verify() {
  std::vector<bool> seen(cache_->page_count(), false);
  for (auto& tree : trees_) {
    Status s = tree->Verify(&seen);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

// Must succeed before any changed page can be written back. The empty state does no harm, since
// Open turns down an unclean header whatever else it says.
Status KeyFile::MarkDirty() {
  State st;
  Status s = WriteHeader(false, st);
  if (s.ok()) s = file_->Sync();
  return s;
}

// Pages first, then the clean header, with a sync between them. If an early step fails the header
// is not touched, so a file marked dirty stays so and is rebuilt at the next Open.
Status KeyFile::CloseClean(const State& state) {
  Status s = cache_->Flush();
  if (s.ok()) s = file_->Sync();
  if (s.ok()) s = WriteHeader(true, state);
  if (s.ok()) s = file_->Sync();
  return s;
}

}  // namespace hinv::rt
