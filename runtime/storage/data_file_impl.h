// Inside the file service: the state every data file shares and the
// class behind DataFile, for the parts of the service in data_file.cc
// (opening, keys, reading, writing) and data_file_api.cc (the calls of
// DataFile). Not for use outside runtime/storage.
#ifndef HINV_RUNTIME_STORAGE_DATA_FILE_IMPL_H_
#define HINV_RUNTIME_STORAGE_DATA_FILE_IMPL_H_

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/storage/cursor.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/folder_lock.h"
#include "runtime/storage/key_codec.h"
#include "runtime/storage/key_tree.h"
#include "runtime/storage/slot_store.h"

namespace hinv::rt {

namespace file_service {

inline constexpr char kDefaultOwner[] = "Harbour Mill Trading!";

struct Globals {
  std::string dir = ".";
  Env* env = nullptr;
  std::string owner;
  bool owner_set = false;
  std::vector<DataFile*> open_files;
  FolderLocks folders;
  DataFile::KeysDamagedHandler keys_damaged = nullptr;
};

// Never destroyed: files may still close from static destructors.
inline Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

inline Env* TheEnv() { return G().env ? G().env : Env::Default(); }

inline Status LockFolderOnce(const std::string& d) {
  return G().folders.Take(TheEnv(), d);
}
inline void ReleaseIdleFolders() {
  std::vector<std::string> open_paths;
  for (DataFile* f : G().open_files) open_paths.push_back(f->path());
  G().folders.ReleaseIdle(G().dir, open_paths);
}

inline const std::string& Owner() {
  Globals& g = G();
  if (!g.owner_set) {
    const char* env = std::getenv("HINV_OWNER");
    g.owner = env ? env : kDefaultOwner;
    g.owner_set = true;
  }
  return g.owner;
}

inline Status NotOpen() { return Status(kFileNotOpen, "File Not Open"); }
inline Status NotAvailable() {
  return Status(kRecordNotAvailable, "Record Not Available");
}
inline Status NotFound() { return Status(kRecordNotFound, "Record Not Found"); }
inline Status DuplicateKey() {
  return Status(kDuplicateKey, "Creates Duplicate Key");
}
inline Status Invalid(const std::string& why) {
  return Status(kInvalidFile, "Invalid Data File: " + why);
}
inline Status Rebuild() {
  return Status(kRebuildKeys, "Key File Must Be Rebuilt");
}
inline Status AlreadyOpen() {
  return Status(kFileAlreadyOpen, "File Already Open");
}
inline Status BadKey() {
  return Status(kRecordNotAvailable, "Invalid Key Number");
}

inline Status Report(Status s) {
  SetError(s);
  return s;
}

// Calls other than Add while a bulk load runs.
inline Status BulkBusy() {
  return Status(kRecordNotAvailable, "Record Not Available");
}

}  // namespace file_service

class DataFile::Impl {
 public:
  Impl(DataFile* self, const FileDef& def, RecordBuffer* buffer)
      : self_(self),
        def_(def),
        buf_(buffer),
        store_(def),
        cursor_(codecs_, &store_) {
    for (const KeyDef& k : def.keys) codecs_.emplace_back(def, k);
  }

  const FileDef& def() const { return def_; }
  RecordBuffer& buffer() { return *buf_; }
  bool is_open() const { return open_; }
  bool read_only() const { return open_ && read_only_; }
  std::string path() const { return Path(".DAT"); }

  Status Open();
  Status SettleBeforeOpen();
  Status Create();
  Status BuildKeys();
  // A record changed on its way into the reorganised file.
  using RecordTransform = std::function<Status(uint8_t* record)>;
  Status Reorganise(const RecordTransform* transform = nullptr);
  Status Close();

  uint32_t Records() const { return open_ ? live_ : 0; }

  Status SetStart(int key);
  Status SetEnd(int key);
  Status SetAt(int key, bool with_pointer, uint32_t pointer);
  Status SetPhysical(uint32_t from);
  Status Read(int dir);
  bool Peek(int dir);
  Status Skip(int* left);  // counts the steps taken down to 0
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
  Status VerifyKeys();
  // VisitKeyRun's pass in slot order; *gathered false when it found what
  // the walk in key order must meet instead (nothing visited then, or
  // begin to be called again).
  Status GatherRun(int key, int parts, const RunVisitor& begin,
                   const RunVisitor& visit, bool* gathered);
  // Whether the buffer's first `parts` components of key are prefix.
  bool InRun(int key, const std::vector<uint8_t>& prefix) const;
  std::vector<uint8_t> RunPrefix(int key, int parts) const;
  uint32_t Number();
  Status GetNumber(uint32_t number);
  Status AddNumbered(uint32_t number);
  const std::vector<uint32_t>& damaged() const { return damaged_; }
  uint32_t upgraded_from() const { return upgraded_from_; }
  uint16_t version_upgraded_from() const { return version_upgraded_from_; }
  uint32_t moved_to_bad() const { return moved_to_bad_; }
  // Runs op; keys found damaged on the way are handed to the handler once,
  // and a call they stopped is made again when the keys are sound.
  template <typename Op>
  Status Guarded(Op op);

 private:
  std::string Path(const char* ext) const {
    const std::string& dir = open_ ? dir_ : file_service::G().dir;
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
  // Open, and not left unusable by a write that could not be undone
  // (SlotStore::MarkUnusable). Refusal(): 37 when not open, else the
  // store's refusal.
  bool usable() const { return open_ && store_.unusable().ok(); }
  Status Refusal() const {
    return open_ ? store_.unusable() : file_service::NotOpen();
  }
  bool ValidKey(int key) const {
    return key >= 1 && key <= static_cast<int>(codecs_.size());
  }
  KeyFile::State KeyState() const {
    return {header_.file_id, mut_.epoch, store_.count(), live_};
  }

  Status Attach(std::unique_ptr<File> file, const std::string& dir);
  Status Upgrade(std::unique_ptr<File>* file, const uint8_t* page,
                 DataHeader* h, MutableState* m);
  Status UpgradeVersion();
  Status WriteState(uint64_t epoch);
  Status OpenBad(std::unique_ptr<File>* bad);
  Status CommitBad();
  Status OpenKeys();
  Status BeginWrite();
  Status KeyFailure(Status s);
  static Status Found(Status s, uint32_t found);
  Status KeysAfterWrite(Status s);
  using Entries = std::vector<std::vector<uint8_t>>;
  Entries EntriesOf(const uint8_t* record, uint32_t slot) const;
  // Puts entries into their keys (or takes them out), in memory.
  Status PutEntries(const Entries& entries, bool insert);
  // Each key's entry from[k] replaced by to[k] where the two differ.
  Status MoveEntries(const Entries& from, const Entries& to);
  // After a write that failed once the keys had taken its entries (keyed:
  // how that went): undo gives them back, or the keys are dropped.
  void UndoEntries(const Status& keyed, const std::function<Status()>& undo);
  Status HeldByOther(int k, const uint8_t* record, uint32_t except, bool* held);
  Status CheckUnique(const uint8_t* record, uint32_t except,
                     const std::vector<std::vector<uint8_t>>* old_entries);
  Status Find(int dir, uint32_t* found);
  // A new walk or a random read: a long walk before it gives back what it
  // mapped (SlotStore::StartWalk).
  void StartWalk() {
    store_.StartWalk();
    if (keys_) keys_->SetLongWalk(false);
  }
  Status AddBulk();
  Status FlushBulk();
  void Register();
  void Unregister();

  DataFile* self_;
  const FileDef& def_;
  RecordBuffer* buf_;
  std::vector<KeyCodec> codecs_;
  SlotStore store_;
  Cursor cursor_;

  bool open_ = false;
  bool read_only_ = false;  // opened for reading: every write is refused
  std::string dir_;
  std::unique_ptr<KeyFile> keys_;
  bool keys_ok_ = false;
  bool session_dirty_ = false;
  Status damage_;             // keys found damaged, until rebuilt
  bool handler_ran_ = false;  // for damage_: the handler was called
  bool in_handler_ = false;
  DataHeader header_;
  MutableState mut_;
  uint32_t live_ = 0;
  uint32_t current_ = 0;
  // The record number of the slot the last read brought in, so that
  // Number() after a walk's read reads the slot no second time; forgotten
  // by every write and every change of the file under it.
  uint32_t number_slot_ = 0;  // 0: none known
  uint32_t number_ = 0;
  uint32_t next_number_ = 1;            // above every record number used
  bool wrote_ = false;                  // this session wrote to the data file
  std::vector<uint32_t> damaged_;       // damaged slots, found at open
  uint32_t upgraded_from_ = 0;          // the format the open upgraded from
  uint16_t version_upgraded_from_ = 0;  // the layout version it upgraded from
  uint32_t moved_to_bad_ = 0;  // damaged slots the last reorganise kept
  uint32_t whole_live_ = 0;    // live slots the open read back whole
  bool bulk_ = false;
  std::vector<uint8_t> bulk_buf_;  // slots not yet written
  uint32_t bulk_first_ = 0;        // slot number of the first of them
};

template <typename Op>
Status DataFile::Impl::Guarded(Op op) {
  Status s = op();
  DataFile::KeysDamagedHandler handler = file_service::G().keys_damaged;
  if (damage_.ok() || handler_ran_ || in_handler_ || handler == nullptr)
    return s;
  handler_ran_ = true;
  in_handler_ = true;
  handler(*self_, damage_);
  in_handler_ = false;
  bool stopped = s.code() == kKeysDamaged || s.code() == kRebuildKeys;
  if (stopped && keys_ok_) s = op();
  return s;
}

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_DATA_FILE_IMPL_H_
