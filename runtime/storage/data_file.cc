// The file service over the storage engine's parts: opening and making a
// data file, its keys, reading in key or physical order and the writes. The
// parts: SlotStore (the slots of NAME.DAT and their read paths), the change
// journal (torn in-place changes), KeyBuilder (NAME.KEY built from the
// data), Cursor (the reading position and the walk), KeyFile (the B+trees).
// This file keeps the rules between them: a write is on disk before the
// keys change, the first write of a session marks the keys dirty, and keys
// that fail once are dropped until rebuilt. See docs/DATA_FILE.md and
// docs/KEY_FILE.md for the layouts and the crash-safety argument.
#include "runtime/storage/data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/base/crc32c.h"
#include "runtime/base/little_endian.h"
#include "runtime/base/shutdown.h"
#include "runtime/storage/atomic_file.h"
#include "runtime/storage/change_journal.h"
#include "runtime/storage/cursor.h"
#include "runtime/storage/data_file_impl.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/folder_lock.h"
#include "runtime/storage/folder_switch.h"
#include "runtime/storage/format_upgrade.h"
#include "runtime/storage/key_builder.h"
#include "runtime/storage/key_codec.h"
#include "runtime/storage/key_tree.h"
#include "runtime/storage/memory_env.h"
#include "runtime/storage/read_only_file.h"
#include "runtime/storage/slot_store.h"

namespace hinv::rt {

using file_service::AlreadyOpen;
using file_service::BadKey;
using file_service::DuplicateKey;
using file_service::G;
using file_service::Invalid;
using file_service::LockFolderOnce;
using file_service::NotAvailable;
using file_service::NotFound;
using file_service::NotOpen;
using file_service::Owner;
using file_service::Rebuild;
using file_service::ReleaseIdleFolders;
using file_service::TheEnv;

// ------------------------------------------------------------------ opening

void DataFile::Impl::Register() { G().open_files.push_back(self_); }

void DataFile::Impl::Unregister() {
  auto& v = G().open_files;
  v.erase(std::remove(v.begin(), v.end(), self_), v.end());
  ReleaseIdleFolders();
}

// A switch of copies cut short in the folder is completed before any of its
// files is read, unless this program has files of the folder open already
// (it settled the folder when it opened the first).
Status DataFile::Impl::SettleBeforeOpen() {
  if (TheEnv() != Env::Default()) return Status::OK();
  const std::string& dir = G().dir;
  for (DataFile* f : G().open_files)
    if (ParentFolder(f->path()) == dir) return Status::OK();
  return SettleFolderAndSay(dir);
}

Status DataFile::Impl::Open() {
  if (open_) return AlreadyOpen();
  std::string path = Path(".DAT");
  for (DataFile* f : G().open_files)
    if (f->path() == path) return AlreadyOpen();
  Status s = LockFolderOnce(G().dir);
  if (!s.ok()) return s;
  Env* env = TheEnv();
  s = SettleBeforeOpen();
  if (!s.ok()) return s;
  // Only a regular file is a data file: a link (dangling or not), a FIFO, a
  // device or a folder under its name is refused and left as it is.
  FileKind kind = env->KindOf(path);
  if (kind == FileKind::kMissing)
    return Status(kFileNotFound, "File Not Found");
  if (kind != FileKind::kRegular) return NotRegularFile(kind);
  std::unique_ptr<File> file;
  s = env->Open(path, OpenMode::kReadWrite, &file);
  const bool read_only = CannotWriteHere(s);
  if (read_only) {
    s = env->Open(path, OpenMode::kReadOnly, &file);
    if (s.ok()) file = ReadOnlyView(std::move(file));
  }
  if (s.sys_errno() == ELOOP) return NotRegularFile(FileKind::kLink);
  if (!s.ok()) return s;
  s = file->TryLock();
  if (!s.ok()) return HeldByAnother(s) ? InUseByAnother() : s;
  read_only_ = read_only;
  s = Attach(std::move(file), G().dir);
  if (!s.ok()) return s;
  return version_upgraded_from_ != 0 ? UpgradeVersion() : OpenKeys();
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
  uint32_t overhead = h.format == 1 ? kFirstFormatSlotOverhead : kSlotOverhead;
  if (h.slot_size != def_.record_length + overhead)
    return Invalid("record layout differs from " + std::string(def_.label));
  uint16_t older = 0;
  std::string differs = MatchDescription(h.description, def_, &older);
  if (!differs.empty()) return Invalid(differs);
  MutableState m;
  if (!PickMutable(page.data(), &m, h.format))
    return Invalid("header is damaged");
  if (def_.owner_protected()) {
    uint8_t v[32];
    OwnerVerifier(h.salt, Owner(), v);
    if (std::memcmp(v, h.verifier, 32) != 0)
      return Invalid("owner string does not match");
  }
  upgraded_from_ = 0;
  version_upgraded_from_ = older;
  if (h.format == 1) {
    if (!(s = Upgrade(&file, page.data(), &h, &m)).ok()) return s;
    if (!(s = file->Size(&size)).ok()) return s;
  }
  header_ = h;
  mut_ = m;
  store_.Attach(
      std::move(file),
      static_cast<uint32_t>((size - kDataHeaderSize) / store_.slot_size()));
  dir_ = dir;
  open_ = true;
  keys_ok_ = false;
  session_dirty_ = false;
  wrote_ = false;
  moved_to_bad_ = 0;
  current_ = 0;
  number_slot_ = 0;
  cursor_.Clear();
  Register();
  uint32_t last = 0;
  s = ReplayJournal(&store_, mut_.epoch);
  // The free slots of zeros at the end are neither records nor damage.
  if (s.ok()) s = store_.FindFreeSlots();
  store_.set_settled(std::min(mut_.settled, store_.count()));
  if (s.ok()) s = store_.LastNumber(&last);
  if (s.ok()) s = store_.ListDamaged(&damaged_, &whole_live_);
  if (!s.ok()) {
    Close();
    return s;
  }
  next_number_ =
      std::max({mut_.next_number, header_.number_floor + 1, last + 1});
  return Status::OK();
}

// A file of the first format: the current format written beside it and
// renamed over it, as a reorganise does; *file, *h and *m become the new
// file's. The keys then name another file and are rebuilt.
Status DataFile::Impl::Upgrade(std::unique_ptr<File>* file, const uint8_t* page,
                               DataHeader* h, MutableState* m) {
  if (read_only_)
    return Status(kSystemError,
                  "READ ONLY: the file's older format cannot be upgraded here",
                  EROFS);
  Env* env = TheEnv();
  std::string tmp = Path(".TMP");
  DataHeader nh = *h;
  RandomBytes(reinterpret_cast<uint8_t*>(&nh.file_id), sizeof nh.file_id);
  MutableState old;
  PickMutable(page, &old, 1);
  uint64_t epoch = old.epoch + 1;
  std::unique_ptr<File> out;
  uint32_t slots = 0, next = 1;
  Status s = CreateFresh(env, tmp, &out);
  if (s.ok())
    s = WriteUpgradedFile(file->get(), page, def_.record_length, &nh, epoch,
                          out.get(), &slots, &next);
  if (s.ok()) s = out->TryLock();
  if (s.ok()) s = env->Rename(tmp, Path(".DAT"));
  if (s.ok()) s = env->SyncDir(G().dir);
  if (!s.ok()) {
    out.reset();
    if (env->Exists(tmp)) env->Remove(tmp);
    return s;
  }
  out->Renamed(Path(".DAT"));
  *file = std::move(out);
  *h = nh;
  *m = MutableState{1, epoch, slots, next};
  upgraded_from_ = 1;
  return Status::OK();
}

// The file's state (write epoch, settled slots, next record number) into
// the older of the two copies, synced.
Status DataFile::Impl::WriteState(uint64_t epoch) {
  MutableState m{mut_.seq + 1, epoch, store_.count(), next_number_};
  uint8_t b[kMutableSize];
  EncodeMutable(m, b);
  Status s = store_.Write(kMutableOffset[m.seq % 2], b, sizeof b);
  if (s.ok()) s = store_.Sync();
  if (!s.ok()) return s;
  mut_ = m;
  store_.set_settled(m.settled);
  return Status::OK();
}

Status DataFile::Impl::OpenKeys() {
  KeyFile::State expect{header_.file_id, mut_.epoch, store_.count(), 0};
  uint32_t live = 0;
  Status s = KeyFile::Open(TheEnv(), Path(".KEY"), EntryLens(), expect, &keys_,
                           &live, read_only_);
  // Keys built before a record was damaged still hold it: they disagree
  // with the live slots the open read whole, and are built again without it.
  if (s.ok() && live != whole_live_) s = Rebuild();
  if (!s.ok()) {
    keys_.reset();
    keys_ok_ = false;
    return Rebuild();
  }
  keys_ok_ = true;
  live_ = live;
  return Status::OK();
}

Status DataFile::Impl::Create() {
  if (open_) return AlreadyOpen();
  Env* env = TheEnv();
  std::string dir = G().dir;
  std::string path = Path(".DAT");
  for (DataFile* f : G().open_files)
    if (f->path() == path) return AlreadyOpen();
  Status s = LockFolderOnce(dir);
  if (!s.ok()) return s;
  FileKind kind = env->KindOf(path);
  if (kind == FileKind::kRegular) return PosixError(EEXIST, path);
  if (kind != FileKind::kMissing) return NotRegularFile(kind);
  DataHeader h;
  h.slot_size = store_.slot_size();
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
  s = CreateFresh(env, tmp, &file);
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
  file->Renamed(path);
  read_only_ = false;
  if (!(s = Attach(std::move(file), dir)).ok()) return s;
  return BuildKeys();
}

// ------------------------------------------------- keys and reorganising

Status DataFile::Impl::BuildKeys() {
  if (!open_) {
    Status s = Open();
    if (!s.ok() && s.code() != kRebuildKeys) return s;
  }
  if (!usable()) return Refusal();
  // The keys of a file that can only be read are built in memory for the
  // session: its lists and reports work, and nothing of the folder changes
  // (a torn tail stays; reads pass over it).
  MemoryEnv in_memory;
  Env* env = read_only_ ? &in_memory : TheEnv();
  Status s;
  if (!read_only_) s = store_.TrimTornTail();
  if (s.ok() && !read_only_) s = store_.ClearTornAdds();
  if (!s.ok()) return s;
  keys_.reset();
  keys_ok_ = false;
  live_ = 0;
  uint32_t live = 0;
  KeyBuilder builder(&store_, codecs_);
  s = builder.Build(env, Path(".KEY"),
                    {header_.file_id, mut_.epoch, store_.count(), 0}, &keys_,
                    &live);
  if (!s.ok()) {
    keys_.reset();
    return s;
  }
  // A new key file survives a power cut only once its folder entry is on
  // disk; without it the keys would merely be rebuilt, so failure is no error.
  env->SyncDir(dir_);
  keys_ok_ = true;
  session_dirty_ = false;
  damage_ = Status::OK();
  handler_ran_ = false;
  live_ = live;
  cursor_.ForgetTreeCursor();
  return Status::OK();
}

Status DataFile::Impl::VerifyKeys() {
  if (!usable()) return Refusal();
  if (!keys_ok_) return Rebuild();
  Status s = keys_->Trim();
  if (s.ok()) s = keys_->Verify();
  if (s.ok()) s = keys_->Trim();
  return s.ok() ? s : KeyFailure(s);
}

// NAME.BAD beside the file: the damaged slots each reorganise takes out,
// appended whole; an older NAME.BAD is added to, never lost. The new one is
// made fresh as NAME.BNW with the old one's bytes first, and renamed over
// it (CommitBad) before the data file is, so whatever the name NAME.BAD
// was a link to or a second name of is never written; a NAME.BAD that is
// not a regular file is refused and left alone.
Status DataFile::Impl::OpenBad(std::unique_ptr<File>* bad) {
  Env* env = TheEnv();
  const std::string path = Path(".BAD");
  FileKind kind = env->KindOf(path);
  if (kind != FileKind::kMissing && kind != FileKind::kRegular)
    return Status(kInvalidFile,
                  "Invalid Data File: " + path + " " + KindReason(kind));
  Status s = CreateFresh(env, Path(".BNW"), bad);
  if (!s.ok() || kind == FileKind::kMissing) return s;
  std::unique_ptr<File> old;
  if (!(s = env->Open(path, OpenMode::kReadOnly, &old)).ok()) return s;
  std::vector<uint8_t> chunk(1 << 16);
  for (uint64_t off = 0;; off += chunk.size()) {
    size_t got = 0;
    if (!(s = old->ReadAt(off, chunk.size(), chunk.data(), &got)).ok())
      return s;
    if (got > 0 && !(s = (*bad)->WriteAt(off, chunk.data(), got)).ok())
      return s;
    if (got < chunk.size()) return Status::OK();
  }
}

// NAME.BNW (synced by the copy) in place as NAME.BAD, the folder synced.
Status DataFile::Impl::CommitBad() {
  Env* env = TheEnv();
  Status s = env->Rename(Path(".BNW"), Path(".BAD"));
  return s.ok() ? env->SyncDir(dir_) : s;
}

Status DataFile::Impl::Close() {
  if (!open_) return Status::OK();
  Status result;
  if (bulk_) result = EndBulkLoad();
  // A write left undone is undone now if the file lets it. If not, nothing
  // more is written: the keys stay dirty, so the next open rebuilds them
  // from what the file holds.
  if (!usable() && !store_.RetryUndo().ok()) {
    result = Refusal();
    wrote_ = false;
    session_dirty_ = false;
  }
  // The slots written this session are settled: from now on one that does
  // not read back whole is damage, not an add cut short.
  if (wrote_) {
    Status w = WriteState(mut_.epoch);
    if (result.ok()) result = w;
  }
  if (keys_ok_ && session_dirty_) {
    Status c = keys_->CloseClean(KeyState());
    if (result.ok()) result = c;
  }
  keys_.reset();
  keys_ok_ = false;
  damage_ = Status::OK();
  handler_ran_ = false;
  store_.Detach();
  open_ = false;
  read_only_ = false;
  session_dirty_ = false;
  wrote_ = false;
  damaged_.clear();
  current_ = 0;
  number_slot_ = 0;
  cursor_.Clear();
  Unregister();
  return result;
}

// ---------------------------------------------------------------- reading

// The next live record from the position in direction dir; moves the
// position past it and leaves its slot in the store's scratch. *found is 0
// when none.
Status DataFile::Impl::Find(int dir, uint32_t* found) {
  *found = 0;
  switch (cursor_.order()) {
    case Cursor::Order::kNone:
      return NotAvailable();
    case Cursor::Order::kPhysical: {
      Status s = cursor_.FindPhysical(dir, found);
      return Found(std::move(s), *found);
    }
    case Cursor::Order::kKey:
      break;
  }
  if (!keys_ok_) return Rebuild();
  if (Status t = keys_->Trim(); !t.ok()) return KeyFailure(std::move(t));
  if (store_.long_walk()) keys_->SetLongWalk(true);
  bool tree_fault = false;
  // A walk stopped by damage stays where it was (FindKeyed leaves the
  // position alone): once the keys are rebuilt it goes on from the last
  // record it returned.
  Status s =
      cursor_.FindKeyed(keys_->tree(cursor_.key()), dir, found, &tree_fault);
  if (tree_fault) {
    *found = 0;
    return KeyFailure(std::move(s));
  }
  return Found(std::move(s), *found);
}

// What a walk's step says: its error, nothing there, or the record found.
Status DataFile::Impl::Found(Status s, uint32_t found) {
  if (s.ok() && found == 0) return NotAvailable();
  return s;
}

Status DataFile::Impl::Read(int dir) {
  if (!usable()) return Refusal();
  uint32_t found;
  Status s = Find(dir, &found);
  if (!s.ok()) return s;
  buf_->CopyFrom(store_.record());
  current_ = found;
  number_slot_ = found;
  number_ = SlotStore::Number(store_.scratch());
  return Status::OK();
}

bool DataFile::Impl::Peek(int dir) {
  if (!open_) return true;
  if (!usable()) return false;  // the read that follows is refused
  Cursor::Position saved = cursor_.position();
  uint32_t found = 0;
  const Status s = Find(dir, &found);
  cursor_.Restore(saved);
  // Only "nothing there" is an end. A read that failed is not: the Next()
  // or Previous() that follows meets the failure itself and returns it.
  return s.code() == kRecordNotAvailable;
}

Status DataFile::Impl::Skip(int* left) {
  if (!usable()) return Refusal();
  int dir = *left < 0 ? -1 : 1;
  while (*left != 0) {
    uint32_t found;
    Status s = Find(dir, &found);
    if (!s.ok()) return s;
    *left -= dir;
  }
  return Status::OK();
}

Status DataFile::Impl::SetStart(int key) {
  if (!usable()) return Refusal();
  StartWalk();
  if (!ValidKey(key)) return BadKey();
  cursor_.AtEdge(key - 1, -1);
  return keys_ok_ ? Status::OK() : Rebuild();
}

Status DataFile::Impl::SetEnd(int key) {
  if (!usable()) return Refusal();
  StartWalk();
  if (!ValidKey(key)) return BadKey();
  cursor_.AtEdge(key - 1, 1);
  return keys_ok_ ? Status::OK() : Rebuild();
}

Status DataFile::Impl::SetAt(int key, bool with_pointer, uint32_t pointer) {
  if (!usable()) return Refusal();
  StartWalk();
  if (!ValidKey(key)) return BadKey();
  cursor_.AtValue(key - 1, buf_->data(), with_pointer, pointer);
  return keys_ok_ ? Status::OK() : Rebuild();
}

Status DataFile::Impl::SetPhysical(uint32_t from) {
  if (!usable()) return Refusal();
  StartWalk();
  cursor_.AtSlot(from);
  return Status::OK();
}

Status DataFile::Impl::Get(int key) {
  if (!usable()) return Refusal();
  StartWalk();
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
    if (!(s = store_.Read(ptr, 0, &st)).ok()) return s;
    if (!(s = cursor_.CheckEntry(codec, found.data(), ptr, st)).ok())
      return KeyFailure(s);
    if (st == SlotState::kLive) {
      buf_->CopyFrom(store_.record());
      current_ = ptr;
      cursor_.AtEntry(key - 1, found.data(), c);
      return Status::OK();
    }
    if (!(s = tree.Step(&c, 1, &ok)).ok()) return KeyFailure(s);
  }
  return NotFound();
}

Status DataFile::Impl::GetAt(uint32_t pointer) {
  if (!usable()) return Refusal();
  StartWalk();
  if (pointer == 0) {
    current_ = 0;
    return NotFound();
  }
  SlotState st;
  Status s = store_.Read(pointer, 0, &st);
  if (!s.ok()) return s;
  if (st != SlotState::kLive) return NotFound();
  buf_->CopyFrom(store_.record());
  current_ = pointer;
  cursor_.After(buf_->data(), pointer);
  return Status::OK();
}

uint32_t DataFile::Impl::Number() {
  if (!usable() || current_ == 0) return 0;
  if (current_ == number_slot_) return number_;
  SlotState st;
  if (!store_.Read(current_, 0, &st).ok() || st != SlotState::kLive) return 0;
  return SlotStore::Number(store_.scratch());
}

Status DataFile::Impl::GetNumber(uint32_t number) {
  if (!usable()) return Refusal();
  StartWalk();
  uint32_t slot;
  SlotState st;
  Status s = store_.FindNumber(number, &slot, &st);
  if (!s.ok()) return s;
  if (slot == 0 || st != SlotState::kLive) return NotFound();
  buf_->CopyFrom(store_.record());
  current_ = slot;
  cursor_.After(buf_->data(), slot);
  return Status::OK();
}

Status DataFile::Impl::AddNumbered(uint32_t number) {
  if (!usable()) return Refusal();
  if (number < next_number_)
    return Status(kRecordNotAvailable, "Record Number Already Used");
  uint32_t before = next_number_;
  next_number_ = number;
  Status s = Add();
  if (!s.ok()) next_number_ = before;
  return s;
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
  if (!usable() || !keys_ok_ || !ValidKey(key) || !codecs_[key - 1].unique())
    return false;
  bool held = false;
  Status s = keys_->Trim();
  if (s.ok()) s = HeldByOther(key - 1, buf_->data(), current_, &held);
  if (!s.ok()) KeyFailure(s);
  return held;
}

// ---------------------------------------------------------------- writing

Status DataFile::Impl::KeyFailure(Status s) {
  // The keys in memory can no longer be trusted. The key file on disk is
  // left dirty (written so here when no write of the session did), so the
  // next open rebuilds it.
  if (s.code() == kKeysDamaged) {
    if (keys_ && !session_dirty_) keys_->MarkDirty();  // best effort
    if (damage_.ok()) damage_ = s;
  }
  keys_ok_ = false;
  keys_.reset();
  cursor_.ForgetTreeCursor();
  return s;
}

// Keys updated after a write that is on disk: the write stands whatever
// becomes of them (they are rebuilt from the data).
Status DataFile::Impl::KeysAfterWrite(Status s) {
  if (!s.ok()) KeyFailure(s);
  return Status::OK();
}

// The first change of a session moves the write epoch on (synced) and marks
// the key file dirty (synced): from then on a crash makes the keys rebuilt.
Status DataFile::Impl::BeginWrite() {
  number_slot_ = 0;
  if (read_only_) return ReadOnlyRefusal();
  if (!keys_ok_) return Rebuild();
  Status s = keys_->Trim();
  if (!s.ok()) return KeyFailure(s);
  if (session_dirty_) return Status::OK();
  if (!(s = WriteState(mut_.epoch + 1)).ok()) return s;
  wrote_ = true;
  s = keys_->MarkDirty();
  if (!s.ok()) return KeyFailure(s);
  session_dirty_ = true;
  return Status::OK();
}

// Unique keys whose value record would take from another record: 34. With
// old_entries (a change), keys whose entry stays as it was are not checked.
Status DataFile::Impl::CheckUnique(
    const uint8_t* record, uint32_t except,
    const std::vector<std::vector<uint8_t>>* old_entries) {
  for (size_t k = 0; k < codecs_.size(); ++k) {
    if (!codecs_[k].unique()) continue;
    if (old_entries && (*old_entries)[k] == codecs_[k].Entry(record, except))
      continue;
    bool held;
    Status s = HeldByOther(int(k), record, except, &held);
    if (!s.ok()) return KeyFailure(s);
    if (held) return DuplicateKey();
  }
  return Status::OK();
}

DataFile::Impl::Entries DataFile::Impl::EntriesOf(const uint8_t* record,
                                                  uint32_t slot) const {
  Entries e;
  e.reserve(codecs_.size());
  for (const KeyCodec& codec : codecs_) e.push_back(codec.Entry(record, slot));
  return e;
}

Status DataFile::Impl::PutEntries(const Entries& entries, bool insert) {
  for (size_t k = 0; k < entries.size(); ++k) {
    BTree& tree = keys_->tree(int(k));
    bool found;
    Status s = insert ? tree.Insert(entries[k].data())
                      : tree.Erase(entries[k].data(), &found);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status DataFile::Impl::MoveEntries(const Entries& from, const Entries& to) {
  for (size_t k = 0; k < from.size(); ++k) {
    if (from[k] == to[k]) continue;
    BTree& tree = keys_->tree(int(k));
    bool found;
    Status s = tree.Erase(from[k].data(), &found);
    if (s.ok()) s = tree.Insert(to[k].data());
    if (!s.ok()) return s;
  }
  return Status::OK();
}

void DataFile::Impl::UndoEntries(const Status& keyed,
                                 const std::function<Status()>& undo) {
  Status s = keyed.ok() ? undo() : keyed;
  if (!s.ok()) KeyFailure(s);
}

// Add, Change and Delete update the keys in memory while the data goes to
// the disk (File::StartSync, then the work, then Sync), so that the two take
// the time of the longer, not of both. The write counts only once its sync
// has succeeded: one that fails gives the entries back (UndoEntries), so the
// keys never hold a write that was not done.
Status DataFile::Impl::Add() {
  if (!usable()) return Refusal();
  if (bulk_) return AddBulk();
  Status s = BeginWrite();
  if (!s.ok()) return s;
  const uint8_t* rec = buf_->data();
  if (!(s = CheckUnique(rec, 0, nullptr)).ok()) return s;
  uint32_t slot = store_.count() + 1;
  if (!(s = store_.ReserveSlot(slot)).ok()) return s;
  store_.Make(slot, next_number_, rec, store_.scratch());
  const Entries entries = EntriesOf(rec, slot);
  bool put = false;
  Status keyed = Status::OK();
  s = store_.Write(store_.Offset(slot), store_.scratch(), store_.slot_size());
  if (s.ok()) {
    store_.StartSync();
    keyed = PutEntries(entries, true);
    put = true;
    s = store_.Sync();
  }
  if (!s.ok()) {
    if (put) UndoEntries(keyed, [&] { return PutEntries(entries, false); });
    return store_.AbandonAppend(slot, s);
  }
  ++next_number_;
  store_.set_count(slot);
  ++live_;
  current_ = slot;
  cursor_.After(rec, slot);
  return KeysAfterWrite(keyed);
}

Status DataFile::Impl::Change() {
  if (!usable()) return Refusal();
  if (current_ == 0) return NotAvailable();
  Status s = BeginWrite();
  if (!s.ok()) return s;
  SlotState st;
  if (!(s = store_.Read(current_, 0, &st)).ok()) return s;
  if (st != SlotState::kLive) return NotAvailable();
  std::vector<uint8_t> old(store_.scratch(),
                           store_.scratch() + store_.slot_size());
  const uint8_t* old_rec = old.data() + kSlotOverhead;
  const uint8_t* rec = buf_->data();
  if (std::memcmp(old_rec, rec, def_.record_length) == 0) {
    cursor_.After(rec, current_);
    return Status::OK();
  }
  const Entries old_e = EntriesOf(old_rec, current_);
  if (!(s = CheckUnique(rec, current_, &old_e)).ok()) return s;
  const Entries new_e = EntriesOf(rec, current_);
  std::vector<uint8_t> image(store_.slot_size());
  store_.Make(current_, SlotStore::Number(old.data()), rec, image.data());
  bool moved = false;
  Status keyed = Status::OK();
  s = JournaledOverwrite(&store_, mut_.epoch, current_, image.data(),
                         old.data(), [&] {
                           keyed = MoveEntries(old_e, new_e);
                           moved = true;
                         });
  if (!s.ok()) {
    if (moved) UndoEntries(keyed, [&] { return MoveEntries(new_e, old_e); });
    return s;
  }
  cursor_.After(rec, current_);
  return KeysAfterWrite(keyed);
}

Status DataFile::Impl::Delete() {
  if (!usable()) return Refusal();
  if (current_ == 0) return NotAvailable();
  Status s = BeginWrite();
  if (!s.ok()) return s;
  SlotState st;
  if (!(s = store_.Read(current_, 0, &st)).ok()) return s;
  if (st != SlotState::kLive) return NotAvailable();
  std::vector<uint8_t> old_slot(store_.scratch(),
                                store_.scratch() + store_.slot_size());
  const uint8_t* old = old_slot.data() + kSlotOverhead;
  const Entries entries = EntriesOf(old, current_);
  // The state is inside the slot's checksum, so the slot is rewritten
  // through the journal as a change is. The slot is never used again before
  // a reorganise.
  std::vector<uint8_t> image(store_.slot_size());
  store_.Make(current_, SlotStore::Number(old_slot.data()), old, image.data(),
              kSlotDeleted);
  bool taken = false;
  Status keyed = Status::OK();
  s = JournaledOverwrite(&store_, mut_.epoch, current_, image.data(),
                         old_slot.data(), [&] {
                           keyed = PutEntries(entries, false);
                           taken = true;
                         });
  if (!s.ok()) {
    if (taken) UndoEntries(keyed, [&] { return PutEntries(entries, true); });
    return s;
  }
  --live_;
  current_ = 0;
  return KeysAfterWrite(keyed);
}

// ------------------------------------------------------------- bulk load

Status DataFile::Impl::BeginBulkLoad() {
  if (!usable()) return Refusal();
  if (read_only_) return ReadOnlyRefusal();
  if (bulk_) return Status::OK();
  for (const KeyCodec& c : codecs_)
    if (c.unique()) return NotAvailable();
  Status s = BeginWrite();
  if (!s.ok()) return s;
  bulk_ = true;
  bulk_buf_.clear();
  current_ = 0;
  cursor_.Clear();
  return Status::OK();
}

Status DataFile::Impl::AddBulk() {
  uint32_t slot = store_.count() + 1;
  if (bulk_buf_.empty()) bulk_first_ = slot;
  size_t at = bulk_buf_.size();
  bulk_buf_.resize(at + store_.slot_size());
  store_.Make(slot, next_number_++, buf_->data(), bulk_buf_.data() + at);
  store_.set_count(slot);
  ++live_;
  current_ = slot;
  return bulk_buf_.size() >= (1u << 20) ? FlushBulk() : Status::OK();
}

Status DataFile::Impl::FlushBulk() {
  if (bulk_buf_.empty()) return Status::OK();
  Status s = store_.Write(store_.Offset(bulk_first_), bulk_buf_.data(),
                          bulk_buf_.size());
  if (!s.ok()) {
    // The records of the failed write are not counted.
    uint32_t lost =
        static_cast<uint32_t>(bulk_buf_.size() / store_.slot_size());
    store_.set_count(store_.count() - lost);
    store_.ForgetFreeSlots();
    live_ -= lost;
    current_ = 0;
    number_slot_ = 0;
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
  if (s.ok()) s = store_.Sync();
  // The loaded slots are on disk: settled, so that one that fails its
  // checksum later is damage, never taken for an add a crash cut short.
  if (s.ok()) s = WriteState(mut_.epoch);
  // The keys are built in any case, from what reached the file.
  Status k = BuildKeys();
  return s.ok() ? k : s;
}

}  // namespace hinv::rt
