// An import's copy of a data folder: the folder's files are locked, copied
// into a hidden folder inside it and opened there; the import writes the
// copies, and only a finished import switches them into place, all of them
// or (after a crash, at the next open of the folder) none (folder_switch.h).
#ifndef HINV_EXCHANGE_STAGING_H_
#define HINV_EXCHANGE_STAGING_H_

#include <memory>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/deferred_sync_env.h"
#include "runtime/storage/env.h"
#include "runtime/storage/folder_switch.h"

namespace hinv::exchange {

class Staging {
 public:
  Staging() = default;
  ~Staging();  // abandons the copies unless committed
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Locks dir's data files (refused when another program has them),
  // copies them and opens the copies (a file dir lacks is created there).
  rt::Status Begin(const std::string& dir);
  // Marks a file as written by the import, so that Commit switches it.
  void Changed(rt::DataFile* file);
  // Closes the copies and switches every changed one into dir.
  rt::Status Commit();
  // Closes and removes the copies; dir stays as it was.
  void Abandon();

 private:
  rt::Status LockAndCopy();
  void RestoreService();
  std::string CopiesName() const;
  std::vector<std::string> SwitchNames() const;

  std::string dir_;
  std::string staging_;
  std::string previous_dir_;
  // The copies are written with their syncs held back: they count only
  // once the import is whole, and are synced then, before the switch.
  rt::Env* previous_env_ = nullptr;
  std::unique_ptr<rt::DeferredSyncEnv> deferred_;
  bool made_dir_ = false;
  bool scoped_ = false;  // the file service points into the copies
  bool active_ = false;
  rt::FolderLock staging_lock_;
  std::vector<std::unique_ptr<rt::File>> locks_;
  std::vector<rt::DataFile*> opened_;
  std::vector<rt::DataFile*> changed_;
};

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_STAGING_H_
