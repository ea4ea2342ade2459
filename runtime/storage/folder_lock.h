// The data folders this program has taken. A folder is taken (the lock file
// HINV.LCK in it, through Env::LockFolder) before any of its files is made or
// opened, so that of two programs started together on one folder exactly one
// makes and opens the files and the other finds every file in use: never a
// file the other replaced, never one it is still writing. A folder stays
// taken while any of its files is open or it is the current folder.
#ifndef HINV_RUNTIME_STORAGE_FOLDER_LOCK_H_
#define HINV_RUNTIME_STORAGE_FOLDER_LOCK_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/env.h"

namespace hinv::rt {

// "Invalid Data File: in use by another program".
Status InUseByAnother();
// Whether s is a lock that another program holds.
bool HeldByAnother(const Status& s);

class FolderLocks {
 public:
  // Takes dir unless this program holds it already; InUseByAnother() when
  // another program has it.
  Status Take(Env* env, const std::string& dir);
  // Gives up every folder but `current` and the folders of `open_paths`.
  void ReleaseIdle(const std::string& current,
                   const std::vector<std::string>& open_paths);

 private:
  std::map<std::string, std::unique_ptr<File>> held_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_FOLDER_LOCK_H_
