/*
 * Looks for a help flag among a tool's arguments, and switches the data folder for the length of a
 * scope.
 */
#include "app/tool_support.h"

#include <cstring>

#include "runtime/storage/data_file.h"

namespace hinv::app {

bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      return true;
  return false;
}

// The old folder is saved before the body replaces it.
FolderScope::FolderScope(const std::string& dir)
    : previous_(rt::DataFile::directory()) {
  rt::DataFile::SetDirectory(dir);
}

FolderScope::~FolderScope() { rt::DataFile::SetDirectory(previous_); }

}  // namespace hinv::app
