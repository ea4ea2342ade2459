// The command-line tools of the hinv binary.
#ifndef HINV_APP_TOOLS_H_
#define HINV_APP_TOOLS_H_

namespace hinv::app {

// `hinv check [DIR]` and `hinv dump FILE`; the exit code.
int RunCheck(int argc, char** argv);
int RunDump(int argc, char** argv);
// `hinv demo N [DIR]`: fills a folder with a believable household.
int RunDemo(int argc, char** argv);
// `hinv evidence add|list|missing ...`: the evidence kept with the items.
int RunEvidence(int argc, char** argv);

// `hinv report KIND [NAME] [--to DEVICE] [DIR]`: one of the five reports.
int RunReportTool(int argc, char** argv);
// `hinv export FILE [DIR]`, `hinv import FILE [DIR]`, `hinv backup FILE
// [DIR]`, `hinv restore FILE DIR`, `hinv verify FILE`.
int RunExport(int argc, char** argv);
int RunImport(int argc, char** argv);
int RunBackup(int argc, char** argv);
int RunRestore(int argc, char** argv);
int RunVerify(int argc, char** argv);

// `hinv claim --date DD/MM/YYYY ...`: the Claim Schedule.
int RunClaimTool(int argc, char** argv);

// Runs the tool named by argv[1]; -1 when argv[1] names no tool.
int RunTool(int argc, char** argv);

}  // namespace hinv::app

#endif  // HINV_APP_TOOLS_H_
