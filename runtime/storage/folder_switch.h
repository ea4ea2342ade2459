// Switching a set of finished copies into a data folder all at once. The
// copies live in a hidden folder inside the data folder; a small intent file
// naming them is written, synced and renamed into the data folder (the
// point of commit), then the copies are renamed over their targets one by
// one and the intent file removed. Whoever opens the folder next finds an
// intent file left by a process that was killed half way and completes the
// renames, so the folder is never seen with some files switched and others
// not; copies without an intent file were never committed and are removed.
// A folder of copies carries HINV's mark from the moment it is made, so
// that nothing else by that name (a folder of the user's, a link) is ever
// taken for one.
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
// The mark inside a folder of copies, written before anything else in it.
inline constexpr char kCopiesMark[] = ".hinv-copies";

// Makes a new folder of copies in dir, with its mark, synced; *made is its
// path.
Status MakeCopiesFolder(const std::string& dir, std::string* made);

// Removes a folder of copies with its mark last, so that a kill part way
// leaves it marked (taken away by the next open) or empty, never a folder
// of leftovers without the mark that no open would take for HINV's.
Status RemoveCopiesFolder(const std::string& folder);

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

// What settling a folder found.
struct Settled {
  bool completed = false;              // a switch cut short, completed
  std::vector<std::string> discarded;  // folders of copies removed
};

// Completes a switch cut short in dir and removes the folders of copies no
// program holds and no intent names: those with HINV's mark, and empty ones
// (made, then cut short before the mark; nothing is lost with them). Any
// other folder or link by such a name is left as it is. A link planted as
// the intent file or as a copy is never followed: the folder is then
// refused.
Status SettleFolder(const std::string& dir, Settled* settled);
// The same, saying once what it did through the notice.
Status SettleFolderAndSay(const std::string& dir);

// Takes the lines that say what settling a folder did; by default they go
// to standard error.
void SetSettleNotice(void (*notice)(const std::string& line));

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_FOLDER_SWITCH_H_
