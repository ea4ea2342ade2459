// The data file written anew beside itself and renamed into place: the
// reorganise, and with it the upgrade of a file of an older layout version.
#include <string>

#include "runtime/storage/data_file.h"
#include "runtime/storage/data_file_impl.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/slot_store.h"

namespace hinv::rt {

using file_service::TheEnv;

Status DataFile::Impl::Reorganise(const RecordTransform* transform) {
  bool was_open = open_;
  if (!open_) {
    Status s = Open();
    if (!s.ok() && s.code() != kRebuildKeys) return s;
  }
  if (read_only_) {
    if (!was_open) Close();
    return ReadOnlyRefusal();
  }
  if (!usable()) return Refusal();
  Env* env = TheEnv();
  std::string tmp = Path(".TMP");
  DataHeader h = header_;
  h.description = EncodeDescription(def_);  // a file upgraded takes def_'s
  RandomBytes(reinterpret_cast<uint8_t*>(&h.file_id), sizeof h.file_id);
  // Numbers the reorganise frees are never used again.
  h.number_floor = next_number_ - 1;
  uint64_t epoch = mut_.epoch + 1;
  std::unique_ptr<File> out, bad;
  uint32_t kept = 0;
  std::vector<uint32_t> moved;
  Status s = store_.ListDamaged(&damaged_);
  if (s.ok() && !damaged_.empty()) s = OpenBad(&bad);
  if (s.ok()) s = CreateFresh(env, tmp, &out);
  if (s.ok())
    s = store_.WriteCompacted(out.get(), h, epoch, next_number_, &kept,
                              bad.get(), &moved, transform);
  // The damaged slots are kept before the file that no longer holds them
  // takes its name: a crash in between leaves them in both.
  if (s.ok() && bad) s = CommitBad();
  if (s.ok()) s = out->TryLock();
  if (s.ok()) s = env->Rename(tmp, Path(".DAT"));
  if (!s.ok()) {
    out.reset();
    if (env->Exists(tmp)) env->Remove(tmp);
    if (bad && env->Exists(Path(".BNW"))) env->Remove(Path(".BNW"));
    return s;
  }
  // From here the new file is in place; the folder sync makes it durable.
  out->Renamed(Path(".DAT"));
  Status dir_sync = env->SyncDir(dir_);
  header_ = h;
  keys_.reset();
  keys_ok_ = false;
  store_.Replace(std::move(out), kept);
  mut_ = {1, epoch, kept, next_number_};
  store_.set_settled(kept);
  moved_to_bad_ = static_cast<uint32_t>(moved.size());
  damaged_.clear();
  live_ = kept;
  current_ = 0;
  number_slot_ = 0;
  cursor_.Clear();
  s = BuildKeys();
  if (s.ok()) s = dir_sync;
  if (!was_open) {
    Status c = Close();
    if (s.ok()) s = c;
  }
  return s;
}

// A file of an older layout version: every record through def_.upgrade
// into a new file that takes the old one's name, as a reorganise does (a
// crash before the rename leaves the old file to be upgraded again), and
// its keys built. The file stays closed when that fails.
Status DataFile::Impl::UpgradeVersion() {
  LayoutUpgrade* upgrade = def_.upgrade;
  const RecordTransform transform = [upgrade](uint8_t* record) {
    return upgrade->Record(record);
  };
  Status s = upgrade->Begin(version_upgraded_from_);
  if (s.ok()) s = Reorganise(&transform);
  upgrade->End();
  if (!s.ok()) {
    Close();
    s = Status(s.code(),
               std::string(def_.file_name) + " of version " +
                   std::to_string(version_upgraded_from_) +
                   " is not upgraded: " + s.text(),
               s.sys_errno());
    version_upgraded_from_ = 0;
  }
  return s;
}

}  // namespace hinv::rt
