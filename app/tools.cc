/*
 * Picks a command-line tool by comparing argv[1] with fixed names and returns that tool's exit
 * code, or -1 when there is no name or no match.
 */
#include "app/tools.h"

#include <cstring>
#include <string>

#include "app/report_cli.h"

namespace hinv::app {

int RunTool(int argc, char** argv) {
  if (argc < 2) return -1;
  // Damaged keys are rebuilt where a tool meets them; check finds and
  // repairs them on its own, file by file.
  if (std::strcmp(argv[1], "check") != 0)
    RebuildDamagedKeysIn(std::string("hinv ") + argv[1]);
  // Each tool receives the arguments shifted by one, so its argv[0] is its own name: "hinv dump X"
  // reaches RunDump with argc 2.
  if (std::strcmp(argv[1], "check") == 0) return RunCheck(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "dump") == 0) return RunDump(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "demo") == 0) return RunDemo(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "report") == 0)
    return RunReportTool(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "export") == 0) return RunExport(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "import") == 0) return RunImport(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "backup") == 0) return RunBackup(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "restore") == 0)
    return RunRestore(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "verify") == 0) return RunVerify(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "claim") == 0)
    return RunClaimTool(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "evidence") == 0)
    return RunEvidence(argc - 1, argv + 1);
  // An unknown name gets here after RebuildDamagedKeysIn has already been called with it.
  return -1;
}

}  // namespace hinv::app
