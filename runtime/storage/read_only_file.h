// Data files opened for reading only: the one refusal of their writes, and
// a view of a file that refuses every write before it reaches the file, so
// that whatever would write (a change journal to replay, a torn tail to
// trim) says why instead of failing on the descriptor.
#ifndef HINV_RUNTIME_STORAGE_READ_ONLY_FILE_H_
#define HINV_RUNTIME_STORAGE_READ_ONLY_FILE_H_

#include <memory>

#include "runtime/storage/env.h"

namespace hinv::rt {

// Reads pass to file; writes and truncations are ReadOnlyRefusal(), a sync
// has nothing to do.
std::unique_ptr<File> ReadOnlyView(std::unique_ptr<File> file);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_READ_ONLY_FILE_H_
