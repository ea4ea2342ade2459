// Switching a set of finished copies into a data folder all at once. The
// copies live in a hidden folder inside the data folder; a small intent file
// naming them is written, synced and renamed into the data folder (the
// point of commit), then the copies are renamed over their targets one by
// one and the intent file removed. Whoever opens the folder next finds an
// intent file left by a process that was killed half way and completes the
// renames, so the folder is never seen with some files switched and others
// not; copies without an intent file were never committed and are removed.
#ifndef HINV_RUNTIME_STORAGE_FOLDER_SWITCH_H_
#define HINV_RUNTIME_STORAGE_FOLDER_SWITCH_H_

#include <string>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::rt {

// The name of a folder of copies begins with this ("dir/.hinv-import-XXXX").
inline constexpr char kCopiesPrefix[] = ".hinv-import-";
// The intent file in the data folder.
inline constexpr char kSwitchIntent[] = ".hinv-switch";

// An exclusive lock on a folder of copies, held while they are written and
// switched, so that another program opening the data folder leaves them be.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  Status Lock(const std::string& folder);
  void Unlock();

 private:
  int fd_ = -1;
};

// Renames dir/copies/NAME over dir/NAME for every name, in order, all or
// nothing across a crash (see above). copies is a folder name inside dir.
Status SwitchCopies(const std::string& dir, const std::string& copies,
                    const std::vector<std::string>& names);

// Completes a switch cut short in dir (*completed tells whether there was
// one) and removes folders of copies no program holds and no intent names.
// A link planted as the intent file or as a copy is never followed: the
// folder is then refused.
Status SettleFolder(const std::string& dir, bool* completed);

// Called once with the folder when SettleFolder completed a switch during a
// DataFile::Open; by default the line goes to standard error.
void SetSwitchNotice(void (*notice)(const std::string& dir));
void NoticeSwitchCompleted(const std::string& dir);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_FOLDER_SWITCH_H_
