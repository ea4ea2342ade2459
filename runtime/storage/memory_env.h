// An Env whose files live in memory: data files taken from an archive are
// opened and checked through the engine without writing anything to disk.
#ifndef HINV_RUNTIME_STORAGE_MEMORY_ENV_H_
#define HINV_RUNTIME_STORAGE_MEMORY_ENV_H_

#include <map>
#include <memory>
#include <string>

#include "runtime/storage/env.h"

namespace hinv::rt {

class MemoryEnv : public Env {
 public:
  // Puts a file at path with these bytes.
  void Put(const std::string& path, std::string bytes);

  Status Open(const std::string& path, OpenMode mode,
              std::unique_ptr<File>* out) override;
  bool Exists(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status SyncDir(const std::string& dir) override { return Status::OK(); }

 private:
  std::map<std::string, std::shared_ptr<std::string>> files_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_MEMORY_ENV_H_
