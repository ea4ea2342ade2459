// Placeholder until the file tools land.
#include "app/tools.h"

namespace hinv::app {

int RunCheck(int, char**) { return 2; }
int RunDump(int, char**) { return 2; }

}  // namespace hinv::app
