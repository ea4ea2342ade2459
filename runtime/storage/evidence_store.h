// The evidence store: the folder evidence/ beside the data files, holding
// one copy of each file added as evidence, named by the SHA-256 of its bytes
// (so the same receipt added to two items is stored once). A file is copied
// in under a temporary name made exclusively, synced, renamed to its final
// name and the folder synced: a stored file under its final name is always
// whole. Stored files are never changed; one is removed only by Remove,
// which the household layer calls for files no evidence record uses.
#ifndef HINV_RUNTIME_STORAGE_EVIDENCE_STORE_H_
#define HINV_RUNTIME_STORAGE_EVIDENCE_STORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/env.h"

namespace hinv::rt {

// The largest file the store takes.
constexpr uint64_t kMaxEvidenceBytes = 100ull * 1024 * 1024;

// Error code of a file refused as evidence (missing, unreadable, not a
// regular file, too large, or clashing with a changed stored copy).
constexpr int kEvidenceRefused = 60;

struct StoredFile {
  std::string name;  // the SHA-256 in lower-case hex: the stored name
  uint64_t size = 0;
  bool already_stored = false;  // an identical copy was there before
};

enum class StoredState { kSound, kMissing, kChanged };

class EvidenceStore {
 public:
  // The store of the data folder data_dir, reached through env.
  EvidenceStore(const std::string& data_dir, Env* env);

  std::string folder() const { return folder_; }
  std::string PathOf(const std::string& stored_name) const;

  // Copies the file at source (a path on this machine) into the store.
  // The source is only read. Refused (kEvidenceRefused, the text says why):
  // a missing, unreadable or non-regular file, one over kMaxEvidenceBytes,
  // and a file whose stored copy exists but no longer holds its bytes (it
  // is never replaced behind the user's back).
  Status Add(const std::string& source, StoredFile* out);

  // Whether the stored file is there with the size and SHA-256 of its name.
  StoredState Verify(const std::string& stored_name, uint64_t size);

  // Whether the file under a stored name holds bytes of that SHA-256: a
  // copy this store made (whatever its record says of its size).
  bool HoldsItsName(const std::string& stored_name);

  // The stored names in the folder, and every other name in it (the
  // temporaries a crash left among them). A missing folder holds nothing.
  Status List(std::vector<std::string>* stored,
              std::vector<std::string>* others);

  // Removes a stored file or a leftover and syncs the folder.
  Status Remove(const std::string& name);

  // Whether a name has the form of a stored name (64 lower-case hex digits).
  static bool IsStoredName(const std::string& name);
  // Whether a name is a temporary of an add that never finished.
  static bool IsLeftover(const std::string& name);

 private:
  Status MakeFolder();
  Status CopyIn(int source_fd, const std::string& temp, StoredFile* out);
  Status Hash(const std::string& path, uint64_t* size, std::string* hex);

  std::string data_dir_;
  std::string folder_;
  Env* env_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_EVIDENCE_STORE_H_
