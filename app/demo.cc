// Placeholder until the demo household lands.
#include "app/tools.h"

namespace hinv::app {

int RunDemo(int, char**) { return 2; }

}  // namespace hinv::app
