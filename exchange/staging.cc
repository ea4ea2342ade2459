#include "exchange/staging.h"

#include <algorithm>
#include <cerrno>

#include "data/evidence.h"
#include "data/files.h"
#include "runtime/base/folders.h"
#include "runtime/storage/atomic_file.h"
#include "runtime/storage/folder_switch.h"

namespace hinv::exchange {

namespace {

std::string Stem(const rt::DataFile* f) {
  std::string name(f->def().file_name);
  return name.substr(0, name.rfind('.'));
}

// The order of the switch: reference files before the items that name
// them, so a switch cut short leaves no item without its records.
std::vector<rt::DataFile*> SwitchOrder() {
  return {&data::INSURERS, &data::OWNERS, &data::LOCATION, &data::COVER,
          &data::POLICIES, &data::ITEM,   &data::EVIDENCE};
}

}  // namespace

Staging::~Staging() { Abandon(); }

rt::Status Staging::Begin(const std::string& dir) {
  dir_ = dir;
  if (!rt::PathExists(dir)) {
    rt::Status s = rt::MakeFolders(dir);
    if (!s.ok()) return s;
    made_dir_ = true;
  }
  if (!rt::IsFolder(dir))
    return rt::Status(rt::kSystemError, dir + ": is not a folder");
  // A switch a killed import left half done is completed first, and the
  // copies of one killed before its switch are removed.
  rt::Status s = rt::SettleFolderAndSay(dir);
  if (!s.ok()) return s;
  active_ = true;
  s = LockAndCopy();
  if (!s.ok()) return s;
  previous_dir_ = rt::DataFile::directory();
  rt::DataFile::SetDirectory(staging_);
  previous_env_ = rt::DataFile::env();
  deferred_ = std::make_unique<rt::DeferredSyncEnv>(previous_env_);
  rt::DataFile::SetEnv(deferred_.get());
  deferred_->BeginDeferring();
  scoped_ = true;
  for (rt::DataFile* f : data::EveryFile()) {
    s = f->Open();
    if (s.code() == rt::kFileNotFound) {
      s = f->Create();
      if (s.ok()) Changed(f);  // new to dir as well
    }
    if (s.ok() || s.code() == rt::kRebuildKeys) opened_.push_back(f);
    if (s.code() == rt::kRebuildKeys) s = f->BuildKeys();
    if (!s.ok())
      return rt::Status(s.code(), dir + "/" + std::string(f->def().file_name) +
                                      ": " + s.text());
  }
  return rt::Status::OK();
}

rt::Status Staging::LockAndCopy() {
  rt::Env* env = rt::Env::Default();
  for (rt::DataFile* f : data::EveryFile()) {
    const std::string path = dir_ + "/" + std::string(f->def().file_name);
    if (!rt::PathExists(path)) continue;
    std::unique_ptr<rt::File> lock;
    rt::Status s = env->Open(path, rt::OpenMode::kReadOnly, &lock);
    if (s.ok()) s = lock->TryLock();
    if (!s.ok() && (s.sys_errno() == EWOULDBLOCK || s.sys_errno() == EAGAIN))
      return rt::Status(
          rt::kInvalidFile,
          path + ": Invalid Data File: in use by another program");
    if (!s.ok()) return s;
    locks_.push_back(std::move(lock));
  }
  rt::Status s = rt::MakeCopiesFolder(dir_, &staging_);
  if (!s.ok()) return s;
  // Held until the switch is done, so that a program opening dir meanwhile
  // does not take the copies for those of a killed import.
  s = staging_lock_.Lock(staging_);
  if (!s.ok()) return s;
  for (rt::DataFile* f : data::EveryFile()) {
    for (const char* ext : {".DAT", ".KEY"}) {
      const std::string name = Stem(f) + ext;
      if (!rt::PathExists(dir_ + "/" + name)) continue;
      s = rt::CopyFileSynced(dir_ + "/" + name, staging_ + "/" + name);
      if (!s.ok()) return s;
    }
  }
  return rt::Status::OK();
}

// The file service as it was before Begin.
void Staging::RestoreService() {
  if (!scoped_) return;
  rt::DataFile::SetDirectory(previous_dir_);
  rt::DataFile::SetEnv(previous_env_);
  deferred_.reset();
  scoped_ = false;
}

void Staging::Changed(rt::DataFile* file) {
  if (std::find(changed_.begin(), changed_.end(), file) == changed_.end())
    changed_.push_back(file);
}

std::string Staging::CopiesName() const {
  return staging_.substr(staging_.rfind('/') + 1);
}

// The keys of a file before its data: keys that do not match the data are
// rebuilt at open, data with old keys beside it is not the worse for it.
std::vector<std::string> Staging::SwitchNames() const {
  std::vector<std::string> names;
  for (rt::DataFile* f : SwitchOrder()) {
    if (std::find(changed_.begin(), changed_.end(), f) == changed_.end())
      continue;
    for (const char* ext : {".KEY", ".DAT"})
      if (rt::PathExists(staging_ + "/" + Stem(f) + ext))
        names.push_back(Stem(f) + ext);
  }
  return names;
}

rt::Status Staging::Commit() {
  rt::Status s;
  for (rt::DataFile* f : opened_) {
    rt::Status c = f->Close();
    if (s.ok() && !c.ok()) s = c;
  }
  opened_.clear();
  rt::Status synced = deferred_->EndDeferring();
  if (s.ok()) s = synced;
  RestoreService();
  if (s.ok()) s = rt::SyncFolder(staging_);
  if (s.ok()) s = rt::SwitchCopies(dir_, CopiesName(), SwitchNames());
  if (s.ok()) made_dir_ = false;  // the folder is the import's result
  Abandon();
  return s;
}

void Staging::Abandon() {
  if (!active_) return;
  if (deferred_ != nullptr) deferred_->Abandon();
  for (rt::DataFile* f : opened_) f->Close();
  opened_.clear();
  RestoreService();
  if (!staging_.empty()) rt::RemoveCopiesFolder(staging_);
  staging_lock_.Unlock();
  locks_.clear();
  if (made_dir_) rt::RemoveTree(dir_);
  active_ = false;
}

}  // namespace hinv::exchange
