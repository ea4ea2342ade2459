// Folders on the host file system.
#ifndef HINV_RUNTIME_BASE_FOLDERS_H_
#define HINV_RUNTIME_BASE_FOLDERS_H_

#include <string>

#include "runtime/base/status.h"

namespace hinv::rt {

// Creates the folder and any missing parents; OK when it already exists.
Status MakeFolders(const std::string& path);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_BASE_FOLDERS_H_
