// The key file NAME.KEY: a header page, then one B+tree per key in 4 KiB
// pages, read through a page cache of bounded size. Entries are fixed-length
// byte strings (see key_codec.h) compared with memcmp. The key file is a
// cache of the data file: it is not synced on every write, and a header that
// says "dirty" or names another data-file state makes the keys be rebuilt.
// Every page carries a CRC-32C, checked whenever it is read from the file or
// its mapping; a page that fails it, or a tree whose pages do not fit
// together, is 47 (kKeysDamaged) where it is met. Layout: docs/KEY_FILE.md.
#ifndef HINV_RUNTIME_STORAGE_KEY_TREE_H_
#define HINV_RUNTIME_STORAGE_KEY_TREE_H_

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/env.h"
#include "runtime/storage/read_policy.h"

namespace hinv::rt {

constexpr size_t kKeyPageSize = 4096;
constexpr uint32_t kKeyFormat = 2;
// Where each page keeps its checksum (bytes 12 to 15 of the page header).
constexpr size_t kPageCrcAt = 12;

// The checksum of a page: its number, then every byte but the checksum's
// own, so that a page written to the wrong place fails it too.
uint32_t KeyPageCrc(uint32_t pno, const uint8_t* page);
void SealKeyPage(uint32_t pno, uint8_t* page);

// Pages of one file, loaded on demand, written back when evicted or
// flushed. Trim() evicts only between operations, so page pointers stay
// valid for the length of one tree operation. Eviction goes in batches: once
// the cache is over its bound, the least recently used sixteenth goes at once,
// its dirty pages written in page order with runs of neighbouring pages in
// one write. Each write changes a leaf or two per key, so evicting page by
// page would make nearly every write pay for a few write-backs at random
// places; in batches most pay for none and the rest write forward through
// the file. The bound on memory is the same.
class PageCache {
 public:
  PageCache(File* file, size_t capacity) : file_(file), capacity_(capacity) {}

  // A page to change: the cache's own copy, made on a miss.
  Status Get(uint32_t pno, uint8_t** page);
  // A page to read only: the cache's copy where it has one, else the page
  // in the file's mapping itself (its checksum checked the first time it is
  // read there, and again after each write-back), else a copy as Get makes.
  // Valid, like Get's, until the cache is trimmed or refreshed.
  Status Peek(uint32_t pno, const uint8_t** page);
  // Between operations: maps the file again when it has grown past the
  // view, so that pages written since are read in place too.
  void Refresh();
  // A new zeroed page at the end of the file, already dirty.
  uint8_t* Allocate(uint32_t* pno);
  void MarkDirty(uint32_t pno);
  Status Trim();
  Status Flush();
  void Clear();
  // Whether page pno, the one Peek handed out last, is read in place (in
  // the mapping, not a cached copy that may change at any time).
  bool InPlace(uint32_t pno) const {
    return pno == last_pno_ && last_page_ != nullptr && last_is_view_;
  }
  // Whether that page's entries were found in order (NoteOrdered) and it
  // has not been written since.
  bool InPlaceOrdered(uint32_t pno) const {
    return InPlace(pno) && pno < ordered_.size() && ordered_[pno];
  }
  // Notes that page pno, read in place, holds its entries in order.
  void NoteOrdered(uint32_t pno);
  uint32_t page_count() const { return page_count_; }
  void set_page_count(uint32_t n) { page_count_ = n; }
  size_t cached() const { return map_.size(); }
  // Gives the mapping's pages back (File::DropMappedPages): pages handed
  // out stay valid, mapped again when next read.
  void DropMapped() {
    if (view_ != nullptr) file_->DropMappedPages(0, ~uint64_t{0});
  }
  // Where keyed reads are not mapped (read_policy.h), pages are read into
  // the cache, except during a long walk; its end gives back what it
  // mapped.
  void SetLongWalk(bool on) {
    if (long_walk_ && !on && !KeyedReadsMapped()) {
      DropMapped();
      if (last_is_view_) Forget();
    }
    long_walk_ = on;
  }

 private:
  struct Slot {
    std::unique_ptr<uint8_t[]> data;
    bool dirty = false;
    std::list<uint32_t>::iterator lru;
  };
  // Writes the dirty pages among pnos (in page order), neighbours together.
  Status WriteBack(std::vector<uint32_t> pnos);
  // A page buffer, its bytes not yet set: an evicted page's when there is
  // one, so that a walk past the cache's size allocates nothing.
  std::unique_ptr<uint8_t[]> NewPage();

  File* file_;
  const uint8_t* view_ = nullptr;  // file_'s mapping, when it has one
  uint64_t view_len_ = 0;
  bool view_failed_ = false;
  size_t capacity_;
  uint32_t page_count_ = 1;
  std::unordered_map<uint32_t, Slot> map_;
  std::list<uint32_t> lru_;                        // most recent first
  std::vector<std::unique_ptr<uint8_t[]>> spare_;  // evicted, for reuse
  std::vector<uint8_t> run_;  // neighbouring pages gathered for one write
  // The page handed out last: a walk asks for its leaf several times per
  // entry, and that page is already first in lru_, so no look-up is needed.
  uint32_t last_pno_ = 0;
  uint8_t* last_page_ = nullptr;
  bool last_is_view_ = false;  // in the mapping: never handed to Get
  void Remember(uint32_t pno, uint8_t* page, bool view = false) {
    last_pno_ = pno;
    last_page_ = page;
    last_is_view_ = view;
  }
  void Forget() { Remember(0, nullptr); }
  void MapOnce();
  bool UseView() const { return long_walk_ || KeyedReadsMapped(); }
  bool long_walk_ = false;
  // The pages whose checksum was found right in the mapping and that have
  // not been written since.
  std::vector<bool> checked_;
  // Of those, the leaves whose entries were found in order.
  std::vector<bool> ordered_;
};

struct TreeMeta {
  uint32_t root = 0;
  uint32_t height = 1;  // 1: the root is a leaf
  uint32_t entries = 0;
  uint16_t entry_len = 0;
};

class BTree {
 public:
  struct Cursor {
    uint32_t leaf = 0;
    int index = -1;
    uint64_t version = ~uint64_t{0};
    // Entries found one after another in one direction: a walk can never
    // find more than the tree holds.
    int dir = 0;
    uint32_t steps = 0;
    // -1 when the walk began before the first entry, +1 after the last: a
    // walk from one end to the other finds every entry the tree counts.
    int edge = 0;
  };

  BTree(PageCache* cache, TreeMeta* meta) : cache_(cache), meta_(meta) {}

  Status Insert(const uint8_t* entry);
  Status Erase(const uint8_t* entry, bool* found);
  // First entry >= bound (> bound when not inclusive).
  Status SeekFirst(const uint8_t* bound, bool inclusive, Cursor* c,
                   bool* found);
  // Last entry <= bound (< bound when not inclusive).
  Status SeekLast(const uint8_t* bound, bool inclusive, Cursor* c, bool* found);
  // Moves one entry forward (dir > 0) or back.
  Status Step(Cursor* c, int dir, bool* found);
  // The entry under the cursor, valid until the next tree call.
  Status EntryAt(const Cursor& c, const uint8_t** entry);
  // The entry `offset` places from the cursor in the same leaf, or null
  // when there is none there: a hint for reading ahead, never an error.
  const uint8_t* EntryNear(const Cursor& c, int offset);
  // The entries of the cursor's leaf and their count, or null when the
  // page cannot be read or is not a leaf: a hint too, never an error.
  const uint8_t* LeafEntries(const Cursor& c, int* count);
  bool Valid(const Cursor& c) const { return c.version == version_; }
  // Visits every page of the tree: checksums, page types, entries in order
  // and within their separators, the leaf chain linked both ways in the
  // order of the tree, no page reached twice (seen: one flag per page of
  // the file, shared by the trees of one file), the entry count.
  Status Verify(std::vector<bool>* seen);
  uint32_t entries() const { return meta_->entries; }
  size_t entry_len() const { return meta_->entry_len; }

  // Lays out n sorted entries bottom-up in new pages written straight to
  // the file (pages from cache->page_count() on). The cache must be empty.
  static Status Build(File* file, PageCache* cache, TreeMeta* meta,
                      const uint8_t* const* sorted, size_t n);

 private:
  // Whether leaf pno (page pg, n entries) is one read in place whose
  // entries are in order; compares them the first time.
  bool LeafInOrder(uint32_t pno, const uint8_t* pg, int n);
  // The leaf a descent by `bound` reaches, checked to be a sound leaf.
  Status LeafFor(const uint8_t* bound, uint32_t* pno, const uint8_t** pg);
  Status DescendToLeaf(const uint8_t* bound, uint32_t* leaf,
                       std::vector<std::pair<uint32_t, int>>* path);
  Status InsertIntoParent(std::vector<std::pair<uint32_t, int>>& path,
                          const uint8_t* sep, uint32_t right);
  size_t leaf_capacity() const;
  bool SoundLeaf(const uint8_t* page) const;
  size_t internal_children() const;
  struct VerifyState;
  Status VerifyNode(uint32_t pno, uint32_t level, const uint8_t* lo,
                    const uint8_t* hi, VerifyState* st);

  PageCache* cache_;
  TreeMeta* meta_;
  uint64_t version_ = 0;
};

// The key file as a whole.
class KeyFile {
 public:
  struct State {
    uint64_t file_id = 0;
    uint64_t epoch = 0;
    uint32_t slots = 0;
    uint32_t live = 0;
  };

  // Opens path and checks it belongs to the data file in `expect` with
  // these entry lengths and was closed cleanly. 46 otherwise. read_only:
  // the keys of a data file opened for reading, never written.
  static Status Open(Env* env, const std::string& path,
                     const std::vector<uint16_t>& entry_lens,
                     const State& expect, std::unique_ptr<KeyFile>* out,
                     uint32_t* live, bool read_only = false);
  // Builds a new key file from sorted entries, one list per key; the result
  // is written, synced and marked clean with `state`. The sorted lists come
  // from `source`, called once per key.
  using SortedSource = Status (*)(void* ctx, int key,
                                  std::vector<const uint8_t*>* sorted);
  static Status Build(Env* env, const std::string& path,
                      const std::vector<uint16_t>& entry_lens,
                      const State& state, SortedSource source, void* ctx,
                      std::unique_ptr<KeyFile>* out);

  BTree& tree(int key) { return *trees_[key]; }
  // Writes the header dirty and syncs: the first change of a session.
  Status MarkDirty();
  // Writes every page, syncs, writes the clean header with `state`, syncs.
  Status CloseClean(const State& state);
  // Evicts pages over the cache bound (between operations).
  Status Trim() {
    cache_->Refresh();
    return cache_->Trim();
  }
  // Every tree checked page by page (BTree::Verify): 47 with what was found.
  Status Verify();
  void DropMapped() { cache_->DropMapped(); }
  void SetLongWalk(bool on) { cache_->SetLongWalk(on); }
  // The key file was renamed to path (built under a name of its own).
  void Renamed(const std::string& path) {
    path_ = path;
    file_->Renamed(path);
  }

  static constexpr size_t kCachePages = 512;

 private:
  KeyFile(std::unique_ptr<File> file, std::string path, size_t nkeys);
  Status WriteHeader(bool clean, const State& state);

  std::unique_ptr<File> file_;
  std::string path_;
  std::unique_ptr<PageCache> cache_;
  std::vector<TreeMeta> metas_;
  std::vector<std::unique_ptr<BTree>> trees_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_KEY_TREE_H_
