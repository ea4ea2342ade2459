// The six data files of one folder, opened for a tool and closed again.
#ifndef HINV_EXCHANGE_FOLDER_H_
#define HINV_EXCHANGE_FOLDER_H_

#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/data_file.h"

namespace hinv::exchange {

class OpenFolder {
 public:
  OpenFolder() = default;
  ~OpenFolder();  // closes what it opened, puts the file service back
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // Opens every data file of dir (their locks refuse a second program),
  // rebuilding keys that must be rebuilt; create_missing creates a missing
  // file, otherwise a missing file is refused.
  rt::Status Open(const std::string& dir, bool create_missing);
  // Closes the files cleanly; the first failure is returned.
  rt::Status Close();

 private:
  std::vector<rt::DataFile*> opened_;
  std::string previous_dir_;
  bool scoped_ = false;
};

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_FOLDER_H_
