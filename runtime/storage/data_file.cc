// The storage engine: fixed slots in NAME.DAT with a one-record redo
// journal in its header for in-place changes, B+tree keys in NAME.KEY. See
// docs/DATA_FILE.md and docs/KEY_FILE.md for the layouts and the crash-safety
// argument.
#include "runtime/storage/data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <unordered_map>

#include "runtime/base/crc32c.h"
#include "runtime/base/little_endian.h"
#include "runtime/base/shutdown.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/key_codec.h"
#include "runtime/storage/key_tree.h"

namespace hinv::rt {

namespace {

const char kDefaultOwner[] = "Harbour Mill Trading!";

struct Globals {
  std::string dir = ".";
  Env* env = nullptr;
  std::string owner;
  bool owner_set = false;
  std::vector<DataFile*> open_files;
};

// Never destroyed: files may still close from static destructors.
Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

Env* TheEnv() { return G().env ? G().env : Env::Default(); }

const std::string& Owner() {
  Globals& g = G();
  if (!g.owner_set) {
    const char* env = std::getenv("HINV_OWNER");
    g.owner = env ? env : kDefaultOwner;
    g.owner_set = true;
  }
  return g.owner;
}

Status NotOpen() { return Status(kFileNotOpen, "File Not Open"); }
Status NotAvailable() {
  return Status(kRecordNotAvailable, "Record Not Available");
}
Status NotFound() { return Status(kRecordNotFound, "Record Not Found"); }
Status DuplicateKey() { return Status(kDuplicateKey, "Creates Duplicate Key"); }
Status Invalid(const std::string& why) {
  return Status(kInvalidFile, "Invalid Data File: " + why);
}
Status Rebuild() { return Status(kRebuildKeys, "Key File Must Be Rebuilt"); }
Status AlreadyOpen() { return Status(kFileAlreadyOpen, "File Already Open"); }
Status BadKey() { return Status(kRecordNotAvailable, "Invalid Key Number"); }

Status Report(Status s) {
  SetError(s);
  return s;
}

// Calls other than Add while a bulk load runs.
Status BulkBusy() {
  return Status(kRecordNotAvailable, "Record Not Available");
}

// Slots read for keyed access, direct-mapped by slot number. A miss reads
// just the one slot: records in key order lie anywhere in the file, so
// larger reads would mostly bring bytes nobody asks for.
class SlotCache {
 public:
  // Up to 8192 slots in at most about 1 MiB, made when the file opens.
  void Reset(size_t slot_size) {
    slot_size_ = slot_size;
    n_ = std::clamp<size_t>((1u << 20) / slot_size, 256, 8192);
    tags_.assign(n_, 0);
    bytes_.assign(n_ * slot_size, 0);
  }
  void Release() {
    n_ = 0;
    std::vector<uint32_t>().swap(tags_);
    std::vector<uint8_t>().swap(bytes_);
  }

  // Reads slot (at off) into out; *got is short at the end of the file.
  Status Read(File* f, uint32_t slot, uint64_t off, uint8_t* out, size_t* got) {
    size_t i = slot % n_;
    uint8_t* cached = bytes_.data() + i * slot_size_;
    if (tags_[i] == slot) {
      std::memcpy(out, cached, slot_size_);
      *got = slot_size_;
      return Status::OK();
    }
    Status s = f->ReadAt(off, slot_size_, out, got);
    if (s.ok() && *got == slot_size_) {
      std::memcpy(cached, out, slot_size_);
      tags_[i] = slot;
    }
    return s;
  }

  void Invalidate(uint32_t first, uint32_t last) {
    for (uint32_t s = first; s <= last && s - first < n_; ++s)
      if (tags_[s % n_] == s) tags_[s % n_] = 0;
  }

  void Clear() { std::fill(tags_.begin(), tags_.end(), 0); }

 private:
  size_t slot_size_ = 0;
  size_t n_ = 0;
  std::vector<uint32_t> tags_;
  std::vector<uint8_t> bytes_;
};

// Data-file reads in physical order: one large window read at a time.
class ScanWindow {
 public:
  static constexpr size_t kWindow = 256 * 1024;

  Status Read(File* f, uint64_t off, size_t n, int dir, uint8_t* out,
              size_t* got) {
    if (off < start_ || off + n > start_ + data_.size()) {
      uint64_t from = off;
      if (dir < 0 && off + n > kWindow) from = off + n - kWindow;
      if (from < kDataHeaderSize) from = kDataHeaderSize;
      data_.resize(std::max(kWindow, n));
      size_t read = 0;
      Status s = f->ReadAt(from, data_.size(), data_.data(), &read);
      if (!s.ok()) {
        Clear();
        return s;
      }
      data_.resize(read);
      start_ = from;
    }
    if (off < start_ || off >= start_ + data_.size()) {
      *got = 0;
      return Status::OK();
    }
    *got = std::min<size_t>(n, start_ + data_.size() - off);
    std::memcpy(out, data_.data() + (off - start_), *got);
    return Status::OK();
  }

  void Clear() {
    data_.clear();
    start_ = 0;
  }

 private:
  uint64_t start_ = 0;
  std::vector<uint8_t> data_;
};

enum class SlotState { kLive, kDeleted, kAbsent };

constexpr size_t kJournalHead = 20;  // magic, slot, slot size, epoch

// Key building sorts the entries themselves, each padded with zero bytes to
// a whole number of 8-byte words (the padding changes no order), compared
// word by word as big-endian numbers.
size_t SortStride(size_t entry_len) { return (entry_len + 7) & ~size_t{7}; }

template <size_t N>
struct SortBlob {
  uint8_t bytes[N];
  bool operator<(const SortBlob& o) const {
    for (size_t i = 0; i < N; i += 8) {
      uint64_t a, b;
      std::memcpy(&a, bytes + i, 8);
      std::memcpy(&b, o.bytes + i, 8);
      if (a != b) return __builtin_bswap64(a) < __builtin_bswap64(b);
    }
    return false;
  }
};

template <size_t N>
void SortPadded(std::vector<uint8_t>* v) {
  auto* first = reinterpret_cast<SortBlob<N>*>(v->data());
  std::sort(first, first + v->size() / N);
}

// Sorts n padded entries of `stride` bytes in place.
void SortEntries(std::vector<uint8_t>* v, size_t stride) {
  switch (stride) {
    case 8:
      return SortPadded<8>(v);
    case 16:
      return SortPadded<16>(v);
    case 24:
      return SortPadded<24>(v);
    case 32:
      return SortPadded<32>(v);
    case 40:
      return SortPadded<40>(v);
    case 48:
      return SortPadded<48>(v);
    case 56:
      return SortPadded<56>(v);
    case 64:
      return SortPadded<64>(v);
    default: {
      // Longer keys than any HINV file has: sort pointers instead.
      size_t n = v->size() / stride;
      std::vector<uint32_t> order(n);
      for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
      const uint8_t* base = v->data();
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::memcmp(base + a * stride, base + b * stride, stride) < 0;
      });
      std::vector<uint8_t> out(v->size());
      for (size_t i = 0; i < n; ++i)
        std::memcpy(out.data() + i * stride, base + order[i] * stride, stride);
      v->swap(out);
    }
  }
}

}  // namespace

class DataFile::Impl {
 public:
  Impl(DataFile* self, const FileDef& def, RecordBuffer* buffer)
      : self_(self), def_(def), buf_(buffer) {
    for (const KeyDef& k : def.keys) codecs_.emplace_back(def, k);
    slot_size_ = def.record_length + kSlotOverhead;
    slot_.resize(slot_size_);
  }

  const FileDef& def() const { return def_; }
  RecordBuffer& buffer() { return *buf_; }
  bool is_open() const { return open_; }
  std::string path() const { return Path(".DAT"); }

  Status Open();
  Status Create();
  Status BuildKeys();
  Status Reorganise();
  Status Close();

  uint32_t Records() const { return open_ ? live_ : 0; }

  Status SetStart(int key);
  Status SetEnd(int key);
  Status SetAt(int key, bool with_pointer, uint32_t pointer);
  Status SetPhysical(uint32_t from);
  Status Read(int dir);
  bool Peek(int dir);
  Status Skip(int n);
  Status Get(int key);
  Status GetAt(uint32_t pointer);
  uint32_t Pointer() const { return current_; }
  Status Add();
  Status Change();
  Status Delete();
  bool Duplicate(int key);
  Status BeginBulkLoad();
  Status EndBulkLoad();
  bool bulk() const { return bulk_; }

 private:
  // Where the next Next() and Previous() look. Key order: Next() takes the
  // first entry after next_bound (or at it when next_incl), Previous() the
  // last entry before prev_bound (or at it). Physical order: Next() takes the
  // first live slot >= next_slot, Previous() the last <= prev_slot.
  struct Position {
    enum class Order { kNone, kKey, kPhysical } order = Order::kNone;
    int key = 0;
    std::vector<uint8_t> next_bound, prev_bound;
    bool next_incl = true, prev_incl = true;
    BTree::Cursor
        cursor;  // at the entry last read, while the tree is unchanged
    bool cursor_valid = false;
    uint32_t next_slot = 1, prev_slot = 0;
  };

  std::string Path(const char* ext) const {
    const std::string& dir = open_ ? dir_ : G().dir;
    std::string name(def_.file_name);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return dir + "/" + name + ext;
  }
  std::vector<uint16_t> EntryLens() const {
    std::vector<uint16_t> v;
    for (const KeyCodec& c : codecs_) v.push_back(uint16_t(c.entry_len()));
    return v;
  }
  uint64_t SlotOffset(uint32_t slot) const {
    return kDataHeaderSize + uint64_t{slot - 1} * slot_size_;
  }
  uint32_t SlotCrc(uint32_t slot, const uint8_t* record) const {
    uint8_t b[4];
    Put32(b, slot);
    return Crc32c(record, def_.record_length, Crc32c(b, 4));
  }
  void MakeSlot(uint32_t slot, const uint8_t* record, uint8_t* out) const {
    out[0] = kSlotLive;
    Put32(out + 1, SlotCrc(slot, record));
    std::memcpy(out + kSlotOverhead, record, def_.record_length);
  }
  SlotState Classify(uint32_t slot, const uint8_t* bytes) const {
    if (bytes[0] != kSlotLive && bytes[0] != kSlotDeleted)
      return SlotState::kAbsent;
    if (Get32(bytes + 1) != SlotCrc(slot, bytes + kSlotOverhead))
      return SlotState::kAbsent;
    return bytes[0] == kSlotLive ? SlotState::kLive : SlotState::kDeleted;
  }
  void ForgetMap() {
    map_ = nullptr;
    map_len_ = 0;
    map_failed_ = false;
  }
  bool ValidKey(int key) const {
    return key >= 1 && key <= static_cast<int>(codecs_.size());
  }

  Status Attach(std::unique_ptr<File> file, const std::string& dir);
  Status ReplayJournal();
  Status OpenKeys();
  Status ReadSlot(uint32_t slot, int scan_dir, SlotState* state);
  void PrefetchAhead(BTree& tree, const BTree::Cursor& c, int dir);
  Status WriteData(uint64_t off, const uint8_t* p, size_t n);
  Status BeginWrite();
  Status KeyFailure(Status s);
  Status HeldByOther(int k, const uint8_t* record, uint32_t except, bool* held);
  Status Find(int dir, uint32_t* found);
  void PositionAt(const uint8_t* record, uint32_t pointer);
  void SetPastEnd(int dir);
  Status WriteJournal(uint32_t slot, const uint8_t* image);
  Status ScanForKeys(int from_key, int* to_key);
  static Status SortedEntries(void* ctx, int key,
                              std::vector<const uint8_t*>* sorted);
  Status WriteCompacted(File* out, uint64_t epoch, uint32_t* kept);
  Status FlushBulk();
  void Register();
  void Unregister();

  DataFile* self_;
  const FileDef& def_;
  RecordBuffer* buf_;
  std::vector<KeyCodec> codecs_;
  uint32_t slot_size_;
  std::vector<uint8_t> slot_;  // scratch for one slot

  bool open_ = false;
  std::string dir_;
  std::unique_ptr<File> dat_;
  const uint8_t* map_ = nullptr;  // dat_'s mapping, when it has one
  uint64_t map_len_ = 0;
  bool map_failed_ = false;
  std::unique_ptr<KeyFile> keys_;
  bool keys_ok_ = false;
  bool session_dirty_ = false;
  DataHeader header_;
  MutableState mut_;
  uint32_t nslots_ = 0;
  uint32_t live_ = 0;
  uint32_t current_ = 0;
  Position pos_;
  bool bulk_ = false;
  std::vector<uint8_t> bulk_buf_;  // slots not yet written
  uint32_t bulk_first_ = 0;        // slot number of the first of them
  SlotCache slots_;
  ScanWindow scan_;

  // Key building: per-key entries of the current scan pass.
  std::vector<std::vector<uint8_t>> build_entries_;
  uint32_t build_live_ = 0;
  int build_pass_end_ = 0;
  std::vector<uint8_t> build_live_map_;  // slot -> live, from the first pass
  KeyFile::State build_state_;
};

// ------------------------------------------------------------------ opening

void DataFile::Impl::Register() { G().open_files.push_back(self_); }

void DataFile::Impl::Unregister() {
  auto& v = G().open_files;
  v.erase(std::remove(v.begin(), v.end(), self_), v.end());
}

Status DataFile::Impl::Open() {
  if (open_) return AlreadyOpen();
  std::string path = Path(".DAT");
  for (DataFile* f : G().open_files)
    if (f->path() == path) return AlreadyOpen();
  Env* env = TheEnv();
  if (!env->Exists(path)) return Status(kFileNotFound, "File Not Found");
  std::unique_ptr<File> file;
  Status s = env->Open(path, OpenMode::kReadWrite, &file);
  if (!s.ok()) return s;
  s = file->TryLock();
  if (!s.ok()) {
    if (s.sys_errno() == EWOULDBLOCK || s.sys_errno() == EAGAIN)
      return Invalid("in use by another program");
    return s;
  }
  s = Attach(std::move(file), G().dir);
  if (!s.ok()) return s;
  return OpenKeys();
}

// Checks the header of a locked file and takes it as this file's data.
Status DataFile::Impl::Attach(std::unique_ptr<File> file,
                              const std::string& dir) {
  uint64_t size = 0;
  Status s = file->Size(&size);
  if (!s.ok()) return s;
  std::vector<uint8_t> page(kDataHeaderSize);
  size_t got = 0;
  if (!(s = file->ReadAt(0, page.size(), page.data(), &got)).ok()) return s;
  DataHeader h;
  std::string reason;
  if (!DecodeHeader(page.data(), got, &h, &reason)) return Invalid(reason);
  if (h.slot_size != slot_size_ || h.description != EncodeDescription(def_))
    return Invalid("record layout differs from " + std::string(def_.label));
  MutableState m;
  if (!PickMutable(page.data(), &m)) return Invalid("header is damaged");
  if (def_.owner_protected()) {
    uint8_t v[32];
    OwnerVerifier(h.salt, Owner(), v);
    if (std::memcmp(v, h.verifier, 32) != 0)
      return Invalid("owner string does not match");
  }
  header_ = h;
  mut_ = m;
  nslots_ = static_cast<uint32_t>((size - kDataHeaderSize) / slot_size_);
  dat_ = std::move(file);
  ForgetMap();
  dir_ = dir;
  open_ = true;
  keys_ok_ = false;
  session_dirty_ = false;
  current_ = 0;
  pos_ = Position();
  slots_.Reset(slot_size_);
  scan_.Clear();
  Register();
  s = ReplayJournal();
  if (!s.ok()) {
    Close();
    return s;
  }
  return Status::OK();
}

Status DataFile::Impl::OpenKeys() {
  KeyFile::State expect{header_.file_id, mut_.epoch, nslots_, 0};
  uint32_t live = 0;
  Status s =
      KeyFile::Open(TheEnv(), Path(".KEY"), EntryLens(), expect, &keys_, &live);
  if (!s.ok()) {
    keys_.reset();
    keys_ok_ = false;
    return Rebuild();
  }
  keys_ok_ = true;
  live_ = live;
  return Status::OK();
}

// The journal area of the header (kJournalOffset): magic "HJNL", slot (4),
// slot size (4), write epoch of the session (8), the new slot image, CRC-32C
// of all before it. Replayed only onto a slot that does not read back whole,
// that is an overwrite torn by a crash, and only when written in the last
// session that wrote (its epoch is the file's): a slot that reads whole is
// the old or the new version, or was changed or deleted since, and an older
// journal has been overtaken by later writes; both are left alone.
Status DataFile::Impl::ReplayJournal() {
  size_t n = kJournalHead + slot_size_ + 4;
  std::vector<uint8_t> b(n);
  size_t got = 0;
  Status s = dat_->ReadAt(kJournalOffset, n, b.data(), &got);
  if (!s.ok()) return s;
  if (got < n || std::memcmp(b.data(), "HJNL", 4) != 0 ||
      Get32(b.data() + n - 4) != Crc32c(b.data(), n - 4) ||
      Get32(b.data() + 8) != slot_size_ ||
      (uint64_t{Get32(b.data() + 12)} | uint64_t{Get32(b.data() + 16)} << 32) !=
          mut_.epoch)
    return Status::OK();
  uint32_t slot = Get32(b.data() + 4);
  if (slot == 0 || slot > nslots_) return Status::OK();
  SlotState st;
  if (!(s = ReadSlot(slot, 0, &st)).ok()) return s;
  if (st != SlotState::kAbsent) return Status::OK();
  const uint8_t* image = b.data() + kJournalHead;
  if (Classify(slot, image) != SlotState::kLive) return Status::OK();
  s = WriteData(SlotOffset(slot), image, slot_size_);
  if (s.ok()) s = dat_->Sync();
  return s;
}

Status DataFile::Impl::Create() {
  if (open_) return AlreadyOpen();
  Env* env = TheEnv();
  std::string dir = G().dir;
  std::string path = Path(".DAT");
  for (DataFile* f : G().open_files)
    if (f->path() == path) return AlreadyOpen();
  if (env->Exists(path)) return PosixError(EEXIST, path);
  DataHeader h;
  h.slot_size = slot_size_;
  RandomBytes(reinterpret_cast<uint8_t*>(&h.file_id), sizeof h.file_id);
  if (def_.owner_protected()) {
    RandomBytes(h.salt, sizeof h.salt);
    OwnerVerifier(h.salt, Owner(), h.verifier);
  }
  h.description = EncodeDescription(def_);
  std::vector<uint8_t> page = EncodeHeader(h, 1);
  // Made under a temporary name and renamed into place, so a crash never
  // leaves a half-made data file.
  std::string tmp = Path(".TMP");
  std::unique_ptr<File> file;
  Status s = env->Open(tmp, OpenMode::kCreateTruncate, &file);
  if (s.ok()) s = file->WriteAt(0, page.data(), page.size());
  if (s.ok()) s = file->Sync();
  if (s.ok()) s = file->TryLock();
  if (s.ok()) s = env->Rename(tmp, path);
  if (s.ok()) s = env->SyncDir(dir);
  if (!s.ok()) {
    file.reset();
    if (env->Exists(tmp)) env->Remove(tmp);
    // Named after the file being made, not its temporary name.
    return s.sys_errno() ? PosixError(s.sys_errno(), path) : s;
  }
  if (!(s = Attach(std::move(file), dir)).ok()) return s;
  return BuildKeys();
}

// ---------------------------------------------------------- key building

// Scans the data once and collects the entries of keys from_key on, as many
// keys as fit in the memory budget; *to_key is one past the last collected.
Status DataFile::Impl::ScanForKeys(int from_key, int* to_key) {
  constexpr size_t kBudget = 64u << 20;
  size_t per_entry = 0;
  int to = from_key;
  while (to < static_cast<int>(codecs_.size())) {
    size_t need = per_entry + SortStride(codecs_[to].entry_len()) +
                  sizeof(const uint8_t*);
    if (to > from_key && (size_t{nslots_} + 1) * need > kBudget) break;
    per_entry = need;
    ++to;
  }
  *to_key = to;
  build_entries_.assign(codecs_.size(), {});
  for (int k = from_key; k < to; ++k)
    build_entries_[k].reserve(size_t{nslots_} *
                              SortStride(codecs_[k].entry_len()));
  uint32_t live = 0;
  // The first pass checks every slot; later passes reuse its verdicts.
  bool first_pass = from_key == 0;
  if (first_pass) build_live_map_.assign(size_t{nslots_} + 1, 0);
  constexpr size_t kChunkSlots = 4096;
  std::vector<uint8_t> chunk(size_t{slot_size_} * kChunkSlots);
  for (uint32_t first = 1; first <= nslots_; first += kChunkSlots) {
    uint32_t count = std::min<uint32_t>(kChunkSlots, nslots_ - first + 1);
    size_t got = 0;
    Status s = dat_->ReadAt(SlotOffset(first), size_t{count} * slot_size_,
                            chunk.data(), &got);
    if (!s.ok()) return s;
    count = static_cast<uint32_t>(std::min<size_t>(count, got / slot_size_));
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* slot = chunk.data() + size_t{i} * slot_size_;
      uint32_t no = first + i;
      if (first_pass)
        build_live_map_[no] = Classify(no, slot) == SlotState::kLive;
      if (!build_live_map_[no]) continue;
      ++live;
      for (int k = from_key; k < to; ++k) {
        std::vector<uint8_t>& v = build_entries_[k];
        size_t at = v.size();
        v.resize(at + SortStride(codecs_[k].entry_len()));
        codecs_[k].EncodeEntry(slot + kSlotOverhead, no, v.data() + at);
      }
    }
  }
  build_live_ = live;
  build_state_.live = live;
  return Status::OK();
}

Status DataFile::Impl::SortedEntries(void* ctx, int key,
                                     std::vector<const uint8_t*>* sorted) {
  Impl* self = static_cast<Impl*>(ctx);
  if (key == 0 || key >= self->build_pass_end_) {
    Status s = self->ScanForKeys(key, &self->build_pass_end_);
    if (!s.ok()) return s;
  }
  if (key > 0) std::vector<uint8_t>().swap(self->build_entries_[key - 1]);
  std::vector<uint8_t>& v = self->build_entries_[key];
  size_t stride = SortStride(self->codecs_[key].entry_len());
  SortEntries(&v, stride);
  size_t n = v.size() / stride;
  sorted->resize(n);
  for (size_t i = 0; i < n; ++i) (*sorted)[i] = v.data() + i * stride;
  return Status::OK();
}

Status DataFile::Impl::BuildKeys() {
  if (!open_) {
    Status s = Open();
    if (!s.ok() && s.code() != kRebuildKeys) return s;
  }
  // A slot torn off at the end by a crash is cut away here.
  uint64_t size = 0;
  Status s = dat_->Size(&size);
  if (!s.ok()) return s;
  uint64_t whole = kDataHeaderSize + uint64_t{nslots_} * slot_size_;
  if (size > whole) {
    if (!(s = dat_->Truncate(whole)).ok()) return s;
    if (!(s = dat_->Sync()).ok()) return s;
    slots_.Clear();
    scan_.Clear();
  }
  keys_.reset();
  keys_ok_ = false;
  build_state_ = {header_.file_id, mut_.epoch, nslots_, 0};
  live_ = 0;
  s = KeyFile::Build(TheEnv(), Path(".KEY"), EntryLens(), build_state_,
                     &Impl::SortedEntries, this, &keys_);
  build_entries_.clear();
  build_entries_.shrink_to_fit();
  std::vector<uint8_t>().swap(build_live_map_);
  if (!s.ok()) {
    keys_.reset();
    return s;
  }
  // A new key file survives a power cut only once its folder entry is on
  // disk; without it the keys would merely be rebuilt, so failure is no error.
  TheEnv()->SyncDir(dir_);
  keys_ok_ = true;
  session_dirty_ = false;
  live_ = build_live_;
  pos_.cursor_valid = false;
  return Status::OK();
}

// ------------------------------------------------------------- reorganise

Status DataFile::Impl::WriteCompacted(File* out, uint64_t epoch,
                                      uint32_t* kept) {
  std::vector<uint8_t> page = EncodeHeader(header_, epoch);
  Status s = out->WriteAt(0, page.data(), page.size());
  if (!s.ok()) return s;
  constexpr size_t kChunkSlots = 4096;
  std::vector<uint8_t> in(size_t{slot_size_} * kChunkSlots);
  std::vector<uint8_t> outbuf;
  outbuf.reserve(in.size());
  uint64_t out_off = kDataHeaderSize;
  *kept = 0;
  for (uint32_t first = 1; first <= nslots_; first += kChunkSlots) {
    uint32_t count = std::min<uint32_t>(kChunkSlots, nslots_ - first + 1);
    size_t got = 0;
    s = dat_->ReadAt(SlotOffset(first), size_t{count} * slot_size_, in.data(),
                     &got);
    if (!s.ok()) return s;
    count = static_cast<uint32_t>(std::min<size_t>(count, got / slot_size_));
    outbuf.clear();
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* slot = in.data() + size_t{i} * slot_size_;
      if (Classify(first + i, slot) != SlotState::kLive) continue;
      size_t at = outbuf.size();
      outbuf.resize(at + slot_size_);
      MakeSlot(++*kept, slot + kSlotOverhead, outbuf.data() + at);
    }
    if (!outbuf.empty()) {
      s = out->WriteAt(out_off, outbuf.data(), outbuf.size());
      if (!s.ok()) return s;
      out_off += outbuf.size();
    }
  }
  return out->Sync();
}

Status DataFile::Impl::Reorganise() {
  bool was_open = open_;
  if (!open_) {
    Status s = Open();
    if (!s.ok() && s.code() != kRebuildKeys) return s;
  }
  Env* env = TheEnv();
  std::string tmp = Path(".TMP");
  DataHeader h = header_;
  RandomBytes(reinterpret_cast<uint8_t*>(&h.file_id), sizeof h.file_id);
  DataHeader old = header_;
  header_ = h;  // WriteCompacted writes header_
  uint64_t epoch = mut_.epoch + 1;
  std::unique_ptr<File> out;
  uint32_t kept = 0;
  Status s = env->Open(tmp, OpenMode::kCreateTruncate, &out);
  if (s.ok()) s = WriteCompacted(out.get(), epoch, &kept);
  if (s.ok()) s = out->TryLock();
  if (s.ok()) s = env->Rename(tmp, Path(".DAT"));
  if (!s.ok()) {
    header_ = old;
    out.reset();
    if (env->Exists(tmp)) env->Remove(tmp);
    return s;
  }
  // From here the new file is in place; the folder sync makes it durable.
  Status dir_sync = env->SyncDir(dir_);
  keys_.reset();
  keys_ok_ = false;
  dat_ = std::move(out);
  ForgetMap();
  mut_ = {1, epoch};
  nslots_ = kept;
  live_ = kept;
  current_ = 0;
  pos_ = Position();
  slots_.Clear();
  scan_.Clear();
  s = BuildKeys();
  if (s.ok()) s = dir_sync;
  if (!was_open) {
    Status c = Close();
    if (s.ok()) s = c;
  }
  return s;
}

Status DataFile::Impl::Close() {
  if (!open_) return Status::OK();
  Status result;
  if (bulk_) result = EndBulkLoad();
  if (keys_ok_ && session_dirty_) {
    KeyFile::State st{header_.file_id, mut_.epoch, nslots_, live_};
    Status c = keys_->CloseClean(st);
    if (result.ok()) result = c;
  }
  keys_.reset();
  keys_ok_ = false;
  dat_.reset();
  ForgetMap();
  open_ = false;
  session_dirty_ = false;
  current_ = 0;
  pos_ = Position();
  slots_.Release();
  scan_ = ScanWindow();
  Unregister();
  return result;
}

// ---------------------------------------------------------------- reading

Status DataFile::Impl::ReadSlot(uint32_t slot, int scan_dir, SlotState* state) {
  *state = SlotState::kAbsent;
  if (slot == 0 || slot > nslots_) return Status::OK();
  // Keyed reads go through the file's mapping where the Env has one: no
  // system call. Physical scans read large windows instead, so that a pass
  // over the whole file leaves no trace in the program's resident memory.
  uint64_t end = SlotOffset(slot) + slot_size_;
  if (scan_dir == 0 && end > map_len_ && !map_failed_) {
    map_ = dat_->Map(SlotOffset(nslots_ + 1), &map_len_);
    map_failed_ = map_ == nullptr;
  }
  if (scan_dir == 0 && map_ && end <= map_len_) {
    std::memcpy(slot_.data(), map_ + SlotOffset(slot), slot_size_);
    *state = Classify(slot, slot_.data());
    return Status::OK();
  }
  size_t got = 0;
  Status s =
      scan_dir != 0
          ? scan_.Read(dat_.get(), SlotOffset(slot), slot_size_, scan_dir,
                       slot_.data(), &got)
          : slots_.Read(dat_.get(), slot, SlotOffset(slot), slot_.data(), &got);
  if (!s.ok()) return s;
  if (got == slot_size_) *state = Classify(slot, slot_.data());
  return Status::OK();
}

void DataFile::Impl::PositionAt(const uint8_t* record, uint32_t pointer) {
  if (pos_.order == Position::Order::kKey) {
    pos_.next_bound = codecs_[pos_.key].Entry(record, pointer);
    pos_.prev_bound = pos_.next_bound;
    pos_.next_incl = pos_.prev_incl = false;
    pos_.cursor_valid = false;
  } else if (pos_.order == Position::Order::kPhysical) {
    pos_.next_slot = pointer + 1;
    pos_.prev_slot = pointer - 1;
  }
}

// Past the end in direction dir: Next() then finds nothing and Previous()
// the last record (or the reverse).
void DataFile::Impl::SetPastEnd(int dir) {
  if (pos_.order == Position::Order::kKey) {
    size_t e = codecs_[pos_.key].entry_len();
    pos_.next_bound.assign(e, dir > 0 ? 0xFF : 0x00);
    pos_.prev_bound = pos_.next_bound;
    pos_.next_incl = dir < 0;
    pos_.prev_incl = dir > 0;
    pos_.cursor_valid = false;
  } else {
    pos_.next_slot = dir > 0 ? nslots_ + 1 : 1;
    pos_.prev_slot = dir > 0 ? nslots_ : 0;
  }
}

// The next live record from the position in direction dir; moves the
// position past it and leaves its slot in slot_. *found is 0 when none.
Status DataFile::Impl::Find(int dir, uint32_t* found) {
  *found = 0;
  if (pos_.order == Position::Order::kNone) return NotAvailable();
  if (pos_.order == Position::Order::kPhysical) {
    if (dir > 0) {
      for (uint32_t s = std::max<uint32_t>(pos_.next_slot, 1); s <= nslots_;
           ++s) {
        SlotState st;
        Status r = ReadSlot(s, 1, &st);
        if (!r.ok()) return r;
        if (st == SlotState::kLive) {
          *found = s;
          pos_.next_slot = s + 1;
          pos_.prev_slot = s - 1;
          return Status::OK();
        }
      }
    } else {
      for (uint32_t s = std::min(pos_.prev_slot, nslots_); s >= 1; --s) {
        SlotState st;
        Status r = ReadSlot(s, -1, &st);
        if (!r.ok()) return r;
        if (st == SlotState::kLive) {
          *found = s;
          pos_.next_slot = s + 1;
          pos_.prev_slot = s - 1;
          return Status::OK();
        }
      }
    }
    SetPastEnd(dir);
    return NotAvailable();
  }
  if (!keys_ok_) return Rebuild();
  Status t = keys_->Trim();
  if (!t.ok()) return KeyFailure(t);
  BTree& tree = keys_->tree(pos_.key);
  size_t e = tree.entry_len();
  for (;;) {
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
    if (!s.ok()) return KeyFailure(s);
    if (!ok) {
      SetPastEnd(dir);
      return NotAvailable();
    }
    const uint8_t* entry;
    if (!(s = tree.EntryAt(c, &entry)).ok()) return KeyFailure(s);
    pos_.next_bound.assign(entry, entry + e);
    pos_.prev_bound = pos_.next_bound;
    pos_.next_incl = pos_.prev_incl = false;
    pos_.cursor = c;
    pos_.cursor_valid = true;
    uint32_t ptr = KeyCodec::PointerOf(entry, e);
    PrefetchAhead(tree, c, dir);
    SlotState st;
    if (!(s = ReadSlot(ptr, 0, &st)).ok()) return s;
    // A slot that does not read back whole is passed over, never returned.
    if (st == SlotState::kLive) {
      *found = ptr;
      return Status::OK();
    }
  }
}

// Records in key order lie anywhere in the file, so a walk stalls on a
// cache miss per record. Asking early for the record a few entries ahead in
// the same leaf lets those misses overlap. Only a hint: nothing is read.
void DataFile::Impl::PrefetchAhead(BTree& tree, const BTree::Cursor& c,
                                   int dir) {
  constexpr int kDistance = 6;
  if (map_ == nullptr) return;
  BTree::Cursor ahead = c;
  ahead.index += dir > 0 ? kDistance : -kDistance;
  const uint8_t* entry;
  if (ahead.index < 0 || !tree.EntryAt(ahead, &entry).ok()) return;
  uint32_t ptr = KeyCodec::PointerOf(entry, tree.entry_len());
  if (ptr == 0 || ptr > nslots_) return;
  uint64_t off = SlotOffset(ptr);
  if (off + slot_size_ > map_len_) return;
  __builtin_prefetch(map_ + off);
  __builtin_prefetch(map_ + off + slot_size_ - 1);
}

Status DataFile::Impl::Read(int dir) {
  if (!open_) return NotOpen();
  uint32_t found;
  Status s = Find(dir, &found);
  if (!s.ok()) return s;
  buf_->CopyFrom(slot_.data() + kSlotOverhead);
  current_ = found;
  return Status::OK();
}

bool DataFile::Impl::Peek(int dir) {
  if (!open_) return true;
  Position saved = pos_;
  uint32_t found = 0;
  Find(dir, &found);
  pos_ = saved;
  return found == 0;
}

Status DataFile::Impl::Skip(int n) {
  if (!open_) return NotOpen();
  int dir = n < 0 ? -1 : 1;
  for (int i = 0; i < std::abs(n); ++i) {
    uint32_t found;
    Status s = Find(dir, &found);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status DataFile::Impl::SetStart(int key) {
  if (!open_) return NotOpen();
  if (!ValidKey(key)) return BadKey();
  pos_ = Position();
  pos_.order = Position::Order::kKey;
  pos_.key = key - 1;
  SetPastEnd(-1);
  return keys_ok_ ? Status::OK() : Rebuild();
}

Status DataFile::Impl::SetEnd(int key) {
  if (!open_) return NotOpen();
  if (!ValidKey(key)) return BadKey();
  pos_ = Position();
  pos_.order = Position::Order::kKey;
  pos_.key = key - 1;
  SetPastEnd(1);
  return keys_ok_ ? Status::OK() : Rebuild();
}

Status DataFile::Impl::SetAt(int key, bool with_pointer, uint32_t pointer) {
  if (!open_) return NotOpen();
  if (!ValidKey(key)) return BadKey();
  pos_ = Position();
  pos_.order = Position::Order::kKey;
  pos_.key = key - 1;
  const KeyCodec& codec = codecs_[key - 1];
  pos_.next_bound = codec.Entry(buf_->data(), with_pointer ? pointer : 0);
  pos_.prev_bound = pos_.next_bound;
  if (!with_pointer)
    KeyCodec::PutPointer(0xFFFFFFFFu,
                         pos_.prev_bound.data() + codec.value_len());
  pos_.next_incl = pos_.prev_incl = true;
  return keys_ok_ ? Status::OK() : Rebuild();
}

Status DataFile::Impl::SetPhysical(uint32_t from) {
  if (!open_) return NotOpen();
  pos_ = Position();
  pos_.order = Position::Order::kPhysical;
  pos_.next_slot = from == 0 ? 1 : from;
  pos_.prev_slot = from;
  return Status::OK();
}

Status DataFile::Impl::Get(int key) {
  if (!open_) return NotOpen();
  if (!ValidKey(key)) return BadKey();
  if (!keys_ok_) return Rebuild();
  Status s = keys_->Trim();
  if (!s.ok()) return KeyFailure(s);
  const KeyCodec& codec = codecs_[key - 1];
  BTree& tree = keys_->tree(key - 1);
  std::vector<uint8_t> bound = codec.Entry(buf_->data(), 0);
  size_t vlen = codec.value_len();
  BTree::Cursor c;
  bool ok;
  if (!(s = tree.SeekFirst(bound.data(), true, &c, &ok)).ok())
    return KeyFailure(s);
  while (ok) {
    const uint8_t* entry;
    if (!(s = tree.EntryAt(c, &entry)).ok()) return KeyFailure(s);
    if (std::memcmp(entry, bound.data(), vlen) != 0) break;
    uint32_t ptr = KeyCodec::PointerOf(entry, codec.entry_len());
    std::vector<uint8_t> found(entry, entry + codec.entry_len());
    SlotState st;
    if (!(s = ReadSlot(ptr, 0, &st)).ok()) return s;
    if (st == SlotState::kLive) {
      buf_->CopyFrom(slot_.data() + kSlotOverhead);
      current_ = ptr;
      pos_ = Position();
      pos_.order = Position::Order::kKey;
      pos_.key = key - 1;
      pos_.next_bound = found;
      pos_.prev_bound = found;
      pos_.next_incl = pos_.prev_incl = false;
      pos_.cursor = c;
      pos_.cursor_valid = true;
      return Status::OK();
    }
    if (!(s = tree.Step(&c, 1, &ok)).ok()) return KeyFailure(s);
  }
  return NotFound();
}

Status DataFile::Impl::GetAt(uint32_t pointer) {
  if (!open_) return NotOpen();
  if (pointer == 0) {
    current_ = 0;
    return NotFound();
  }
  SlotState st;
  Status s = ReadSlot(pointer, 0, &st);
  if (!s.ok()) return s;
  if (st != SlotState::kLive) return NotFound();
  buf_->CopyFrom(slot_.data() + kSlotOverhead);
  current_ = pointer;
  PositionAt(buf_->data(), pointer);
  return Status::OK();
}

Status DataFile::Impl::HeldByOther(int k, const uint8_t* record,
                                   uint32_t except, bool* held) {
  *held = false;
  const KeyCodec& codec = codecs_[k];
  BTree& tree = keys_->tree(k);
  std::vector<uint8_t> bound = codec.Entry(record, 0);
  BTree::Cursor c;
  bool ok;
  Status s = tree.SeekFirst(bound.data(), true, &c, &ok);
  while (s.ok() && ok) {
    const uint8_t* entry;
    if (!(s = tree.EntryAt(c, &entry)).ok()) break;
    if (std::memcmp(entry, bound.data(), codec.value_len()) != 0) break;
    if (KeyCodec::PointerOf(entry, codec.entry_len()) != except) {
      *held = true;
      break;
    }
    s = tree.Step(&c, 1, &ok);
  }
  return s;
}

bool DataFile::Impl::Duplicate(int key) {
  if (!open_ || !keys_ok_ || !ValidKey(key) || !codecs_[key - 1].unique())
    return false;
  bool held = false;
  Status s = keys_->Trim();
  if (s.ok()) s = HeldByOther(key - 1, buf_->data(), current_, &held);
  if (!s.ok()) KeyFailure(s);
  return held;
}

// ---------------------------------------------------------------- writing

Status DataFile::Impl::KeyFailure(Status s) {
  // The keys in memory can no longer be trusted; the key file on disk stays
  // dirty, so the next open rebuilds it.
  keys_ok_ = false;
  keys_.reset();
  pos_.cursor_valid = false;
  return s;
}

Status DataFile::Impl::WriteData(uint64_t off, const uint8_t* p, size_t n) {
  if (off + n > kDataHeaderSize) {
    uint64_t from = std::max<uint64_t>(off, kDataHeaderSize) - kDataHeaderSize;
    slots_.Invalidate(
        uint32_t(from / slot_size_ + 1),
        uint32_t((off + n - 1 - kDataHeaderSize) / slot_size_ + 1));
  }
  scan_.Clear();
  return dat_->WriteAt(off, p, n);
}

// The first change of a session moves the write epoch on (synced) and marks
// the key file dirty (synced): from then on a crash makes the keys rebuilt.
Status DataFile::Impl::BeginWrite() {
  if (!keys_ok_) return Rebuild();
  Status s = keys_->Trim();
  if (!s.ok()) return KeyFailure(s);
  if (session_dirty_) return Status::OK();
  MutableState m{mut_.seq + 1, mut_.epoch + 1};
  uint8_t b[kMutableSize];
  EncodeMutable(m, b);
  s = WriteData(kMutableOffset[m.seq % 2], b, sizeof b);
  if (s.ok()) s = dat_->Sync();
  if (!s.ok()) return s;
  mut_ = m;
  s = keys_->MarkDirty();
  if (!s.ok()) return KeyFailure(s);
  session_dirty_ = true;
  return Status::OK();
}

Status DataFile::Impl::Add() {
  if (!open_) return NotOpen();
  if (bulk_) {
    uint32_t slot = nslots_ + 1;
    if (bulk_buf_.empty()) bulk_first_ = slot;
    size_t at = bulk_buf_.size();
    bulk_buf_.resize(at + slot_size_);
    MakeSlot(slot, buf_->data(), bulk_buf_.data() + at);
    nslots_ = slot;
    ++live_;
    current_ = slot;
    return bulk_buf_.size() >= (1u << 20) ? FlushBulk() : Status::OK();
  }
  Status s = BeginWrite();
  if (!s.ok()) return s;
  const uint8_t* rec = buf_->data();
  for (size_t k = 0; k < codecs_.size(); ++k) {
    if (!codecs_[k].unique()) continue;
    bool held;
    if (!(s = HeldByOther(int(k), rec, 0, &held)).ok()) return KeyFailure(s);
    if (held) return DuplicateKey();
  }
  uint32_t slot = nslots_ + 1;
  MakeSlot(slot, rec, slot_.data());
  uint64_t off = SlotOffset(slot);
  s = WriteData(off, slot_.data(), slot_size_);
  if (s.ok()) s = dat_->Sync();
  if (!s.ok()) {
    dat_->Truncate(off);  // best effort: the slot is not counted either way
    slots_.Invalidate(slot, slot);
    return s;
  }
  nslots_ = slot;
  ++live_;
  current_ = slot;
  for (size_t k = 0; k < codecs_.size(); ++k) {
    std::vector<uint8_t> e = codecs_[k].Entry(rec, slot);
    if (!(s = keys_->tree(int(k)).Insert(e.data())).ok()) return KeyFailure(s);
  }
  PositionAt(rec, slot);
  return Status::OK();
}

Status DataFile::Impl::BeginBulkLoad() {
  if (!open_) return NotOpen();
  if (bulk_) return Status::OK();
  for (const KeyCodec& c : codecs_)
    if (c.unique()) return NotAvailable();
  Status s = BeginWrite();
  if (!s.ok()) return s;
  bulk_ = true;
  bulk_buf_.clear();
  current_ = 0;
  pos_ = Position();
  return Status::OK();
}

Status DataFile::Impl::FlushBulk() {
  if (bulk_buf_.empty()) return Status::OK();
  Status s =
      WriteData(SlotOffset(bulk_first_), bulk_buf_.data(), bulk_buf_.size());
  if (!s.ok()) {
    // The records of the failed write are not counted.
    uint32_t lost = static_cast<uint32_t>(bulk_buf_.size() / slot_size_);
    nslots_ -= lost;
    live_ -= lost;
    current_ = 0;
  }
  bulk_buf_.clear();
  return s;
}

Status DataFile::Impl::EndBulkLoad() {
  if (!open_) return NotOpen();
  if (!bulk_) return Status::OK();
  Status s = FlushBulk();
  bulk_ = false;
  std::vector<uint8_t>().swap(bulk_buf_);
  if (s.ok()) s = dat_->Sync();
  // The keys are built in any case, from what reached the file.
  Status k = BuildKeys();
  return s.ok() ? k : s;
}

Status DataFile::Impl::WriteJournal(uint32_t slot, const uint8_t* image) {
  std::vector<uint8_t> b(kJournalHead + slot_size_ + 4);
  std::memcpy(b.data(), "HJNL", 4);
  Put32(b.data() + 4, slot);
  Put32(b.data() + 8, slot_size_);
  Put32(b.data() + 12, uint32_t(mut_.epoch));
  Put32(b.data() + 16, uint32_t(mut_.epoch >> 32));
  std::memcpy(b.data() + kJournalHead, image, slot_size_);
  Put32(b.data() + kJournalHead + slot_size_,
        Crc32c(b.data(), kJournalHead + slot_size_));
  Status s = WriteData(kJournalOffset, b.data(), b.size());
  if (s.ok()) s = dat_->Sync();
  return s;
}

Status DataFile::Impl::Change() {
  if (!open_) return NotOpen();
  if (current_ == 0) return NotAvailable();
  Status s = BeginWrite();
  if (!s.ok()) return s;
  SlotState st;
  if (!(s = ReadSlot(current_, 0, &st)).ok()) return s;
  if (st != SlotState::kLive) return NotAvailable();
  std::vector<uint8_t> old(slot_.begin(), slot_.end());
  const uint8_t* old_rec = old.data() + kSlotOverhead;
  const uint8_t* rec = buf_->data();
  if (std::memcmp(old_rec, rec, def_.record_length) == 0) {
    PositionAt(rec, current_);
    return Status::OK();
  }
  std::vector<std::vector<uint8_t>> old_e, new_e;
  for (size_t k = 0; k < codecs_.size(); ++k) {
    old_e.push_back(codecs_[k].Entry(old_rec, current_));
    new_e.push_back(codecs_[k].Entry(rec, current_));
    if (!codecs_[k].unique() || old_e[k] == new_e[k]) continue;
    bool held;
    if (!(s = HeldByOther(int(k), rec, current_, &held)).ok())
      return KeyFailure(s);
    if (held) return DuplicateKey();
  }
  std::vector<uint8_t> image(slot_size_);
  MakeSlot(current_, rec, image.data());
  if (!(s = WriteJournal(current_, image.data())).ok()) return s;
  uint64_t off = SlotOffset(current_);
  s = WriteData(off, image.data(), slot_size_);
  if (s.ok()) s = dat_->Sync();
  if (!s.ok()) {
    // The journal holds the new image; put the old one back if we can.
    if (WriteData(off, old.data(), slot_size_).ok()) dat_->Sync();
    return s;
  }
  for (size_t k = 0; k < codecs_.size(); ++k) {
    if (old_e[k] == new_e[k]) continue;
    BTree& tree = keys_->tree(int(k));
    bool found;
    if (!(s = tree.Erase(old_e[k].data(), &found)).ok()) return KeyFailure(s);
    if (!(s = tree.Insert(new_e[k].data())).ok()) return KeyFailure(s);
  }
  PositionAt(rec, current_);
  return Status::OK();
}

Status DataFile::Impl::Delete() {
  if (!open_) return NotOpen();
  if (current_ == 0) return NotAvailable();
  Status s = BeginWrite();
  if (!s.ok()) return s;
  SlotState st;
  if (!(s = ReadSlot(current_, 0, &st)).ok()) return s;
  if (st != SlotState::kLive) return NotAvailable();
  std::vector<uint8_t> old(slot_.begin(), slot_.end());
  // One byte: it cannot tear. The slot is never used again before a
  // reorganise.
  uint8_t mark = kSlotDeleted;
  uint64_t off = SlotOffset(current_);
  s = WriteData(off, &mark, 1);
  if (s.ok()) s = dat_->Sync();
  if (!s.ok()) {
    mark = kSlotLive;
    if (WriteData(off, &mark, 1).ok()) dat_->Sync();
    return s;
  }
  --live_;
  for (size_t k = 0; k < codecs_.size(); ++k) {
    std::vector<uint8_t> e =
        codecs_[k].Entry(old.data() + kSlotOverhead, current_);
    bool found;
    if (!(s = keys_->tree(int(k)).Erase(e.data(), &found)).ok())
      return KeyFailure(s);
  }
  current_ = 0;
  return Status::OK();
}

// ------------------------------------------------------------- DataFile

DataFile::DataFile(const FileDef& def, RecordBuffer* buffer)
    : impl_(std::make_unique<Impl>(this, def, buffer)) {
  AddShutdownHook(&CloseAllFiles);
}
DataFile::~DataFile() { impl_->Close(); }

const FileDef& DataFile::def() const { return impl_->def(); }
RecordBuffer& DataFile::buffer() { return impl_->buffer(); }
bool DataFile::is_open() const { return impl_->is_open(); }
std::string DataFile::path() const { return impl_->path(); }

void DataFile::SetDirectory(const std::string& dir) {
  G().dir = dir.empty() ? "." : dir;
}
const std::string& DataFile::directory() { return G().dir; }
void DataFile::SetEnv(Env* env) { G().env = env; }
void DataFile::SetOwner(const std::string& owner) {
  G().owner = owner;
  G().owner_set = true;
}

Status DataFile::Open() { return Report(impl_->Open()); }
Status DataFile::Create() { return Report(impl_->Create()); }
Status DataFile::BuildKeys() {
  return Report(impl_->bulk() ? BulkBusy() : impl_->BuildKeys());
}
Status DataFile::Reorganise() {
  return Report(impl_->bulk() ? BulkBusy() : impl_->Reorganise());
}
Status DataFile::Close() { return Report(impl_->Close()); }

uint32_t DataFile::Records() const { return impl_->Records(); }
uint32_t DataFile::Records(int) const { return impl_->Records(); }

Status DataFile::SetStart(int key) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->SetStart(key));
}
Status DataFile::SetEnd(int key) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->SetEnd(key));
}
Status DataFile::SetAt(int key) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->SetAt(key, false, 0));
}
Status DataFile::SetAt(int key, uint32_t pointer) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->SetAt(key, true, pointer));
}
Status DataFile::SetPhysical() {
  return Report(impl_->bulk() ? BulkBusy() : impl_->SetPhysical(0));
}
Status DataFile::SetPhysical(uint32_t pointer) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->SetPhysical(pointer));
}

Status DataFile::Next() {
  return Report(impl_->bulk() ? BulkBusy() : impl_->Read(1));
}
Status DataFile::Previous() {
  return Report(impl_->bulk() ? BulkBusy() : impl_->Read(-1));
}
bool DataFile::AtEnd() const { return impl_->bulk() || impl_->Peek(1); }
bool DataFile::AtBeginning() const { return impl_->bulk() || impl_->Peek(-1); }
Status DataFile::Skip(int n) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->Skip(n));
}

Status DataFile::Get(int key) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->Get(key));
}
Status DataFile::GetAt(uint32_t pointer) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->GetAt(pointer));
}
uint32_t DataFile::Pointer() const { return impl_->Pointer(); }

Status DataFile::Add() { return Report(impl_->Add()); }
Status DataFile::Change() {
  return Report(impl_->bulk() ? BulkBusy() : impl_->Change());
}
Status DataFile::Delete() {
  return Report(impl_->bulk() ? BulkBusy() : impl_->Delete());
}

bool DataFile::Duplicate(int key) const {
  return !impl_->bulk() && impl_->Duplicate(key);
}
Status DataFile::BeginBulkLoad() { return Report(impl_->BeginBulkLoad()); }
Status DataFile::EndBulkLoad() { return Report(impl_->EndBulkLoad()); }

void CloseAllFiles() {
  std::vector<DataFile*> files = G().open_files;
  for (DataFile* f : files) f->Close();
}

}  // namespace hinv::rt
