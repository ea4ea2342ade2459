#include "app/tools.h"

#include <cstring>

namespace hinv::app {

int RunTool(int argc, char** argv) {
  if (argc < 2) return -1;
  if (std::strcmp(argv[1], "check") == 0) return RunCheck(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "dump") == 0) return RunDump(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "demo") == 0) return RunDemo(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "report") == 0)
    return RunReportTool(argc - 1, argv + 1);
  return -1;
}

}  // namespace hinv::app
