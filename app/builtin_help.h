// The help text built into the program: the same sections as HINV_1.HLP,
// made from the *.hlp files at build time.
#ifndef HINV_APP_BUILTIN_HELP_H_
#define HINV_APP_BUILTIN_HELP_H_

#include <string_view>

namespace hinv::app {

std::string_view BuiltInHelp();

}  // namespace hinv::app

#endif  // HINV_APP_BUILTIN_HELP_H_
