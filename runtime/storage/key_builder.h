// Builds a data file's key file NAME.KEY anew from its slots: scans the live
// slots, collects each key's entries, sorts them and hands them to
// KeyFile::Build, which lays the trees out bottom-up. As many keys as fit in
// a 64 MiB budget are collected per pass over the data; the first pass
// checks every slot and later passes reuse its verdicts, so every key holds
// exactly the same records. The live count written into the key file's
// header is the count of those records. The key file is always made new,
// as NAME.KNW, and renamed over NAME.KEY once complete: the old NAME.KEY,
// whatever it is or links to, is never opened for writing.
#ifndef HINV_RUNTIME_STORAGE_KEY_BUILDER_H_
#define HINV_RUNTIME_STORAGE_KEY_BUILDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/env.h"
#include "runtime/storage/key_codec.h"
#include "runtime/storage/key_tree.h"
#include "runtime/storage/slot_store.h"

namespace hinv::rt {

// The name a key file at key_path is built under: NAME.KNW.
std::string NewKeyPath(const std::string& key_path);

class KeyBuilder {
 public:
  KeyBuilder(SlotStore* store, const std::vector<KeyCodec>& codecs)
      : store_(store), codecs_(codecs) {}

  // Writes the key file at path from the live slots; state names the data
  // file (its live count is filled in). *live is the records keyed.
  Status Build(Env* env, const std::string& path, KeyFile::State state,
               std::unique_ptr<KeyFile>* out, uint32_t* live);

 private:
  Status ScanForKeys(int from_key, int* to_key);
  static Status SortedEntries(void* ctx, int key,
                              std::vector<const uint8_t*>* sorted);

  SlotStore* store_;
  const std::vector<KeyCodec>& codecs_;
  std::vector<std::vector<uint8_t>> entries_;  // per key, this pass
  uint32_t live_ = 0;
  int pass_end_ = 0;
  std::vector<uint8_t> live_map_;  // slot -> live, from the first pass
  KeyFile::State state_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_KEY_BUILDER_H_
