/*
 * Keeps one lock per data folder in held_, where an entry lasts until ReleaseIdle erases it, and
 * turns a would-block error into the in-use status.
 */
#include "runtime/storage/folder_lock.h"

#include <cerrno>

namespace hinv::rt {

Status InUseByAnother() {
  return Status(kInvalidFile, "Invalid Data File: in use by another program");
}

bool HeldByAnother(const Status& s) {
  return s.sys_errno() == EWOULDBLOCK || s.sys_errno() == EAGAIN;
}

Status FolderLocks::Take(Env* env, const std::string& dir) {
  if (held_.count(dir)) return Status::OK();
  std::unique_ptr<File> lock;
  Status s = env->LockFolder(dir, &lock);
  if (!s.ok()) return HeldByAnother(s) ? InUseByAnother() : s;
  held_[dir] = std::move(lock);
  return Status::OK();
}

void FolderLocks::ReleaseIdle(const std::string& current,
                              const std::vector<std::string>& open_paths) {
  // The added slash makes the match end at a folder name: an open "/data2/ITEM.DAT" does not keep
  // "/data" busy.
  for (auto it = held_.begin(); it != held_.end();) {
    bool busy = it->first == current;
    for (const std::string& p : open_paths)
      busy = busy || p.rfind(it->first + "/", 0) == 0;
    it = busy ? std::next(it) : held_.erase(it);
  }
}

}  // namespace hinv::rt
