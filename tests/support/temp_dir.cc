/*
 * Creates a uniquely named temporary folder with mkdtemp and deletes it, contents included, in the
 * destructor, ignoring errors from the removal.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>

namespace hinv::testing {

TempDir::TempDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() +
                     "/hinv-test-XXXXXX";
  char* made = mkdtemp(tmpl.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace hinv::testing
