// Completion of a typed file path (the Tab key in a path field): the path
// extended as far as the names in its folder agree.
#ifndef HINV_RUNTIME_BASE_PATH_COMPLETION_H_
#define HINV_RUNTIME_BASE_PATH_COMPLETION_H_

#include <string>

namespace hinv::rt {

// The typed path completed: the longest start that every matching name of
// its folder shares, with "/" after a single folder. "~/" stands for the
// home folder. The typed text unchanged when nothing matches.
std::string CompletePath(const std::string& typed);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_BASE_PATH_COMPLETION_H_
