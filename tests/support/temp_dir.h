// A fresh folder for one test, removed afterwards.
#ifndef HINV_TESTS_SUPPORT_TEMP_DIR_H_
#define HINV_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace hinv::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_TEMP_DIR_H_
