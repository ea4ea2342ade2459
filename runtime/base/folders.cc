/*
 * Reports file system errors as a Status that names the path.
 */
#include "runtime/base/folders.h"

#include <filesystem>
#include <system_error>

namespace hinv::rt {

Status MakeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Status(kSystemError, ec.message() + ": " + path);
  // An error here also gives false and ends as "Not a folder".
  if (!std::filesystem::is_directory(path, ec)) {
    return Status(kSystemError, "Not a folder: " + path);
  }
  return Status::OK();
}

}  // namespace hinv::rt
