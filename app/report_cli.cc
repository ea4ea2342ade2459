/*
 * Keeps the state and steps that command-line reports need around a report run: the data files,
 * the output device and the lines on standard error. The tool's name and two failure flags are
 * held here for the whole process, because the callbacks registered with the runtime receive no
 * tool name and return nothing. A caller registers them with ReportDeviceErrorsTo, stages the
 * output, runs the report and calls CommitOutput, which reads the flag the callbacks set.
 */
#include "app/report_cli.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup.h"
#include "data/evidence.h"
#include "data/files.h"
#include "reports/report_run.h"
#include "runtime/base/values.h"
#include "runtime/print/pdf_device.h"
#include "runtime/print/report.h"
#include "runtime/print/staged_output.h"
#include "runtime/storage/data_file.h"

namespace hinv::app {

namespace {

// Only files that OpenHousehold itself opened go in here, so CloseHousehold leaves alone a file
// that was open before.
std::vector<rt::DataFile*>& OpenedHere() {
  static std::vector<rt::DataFile*> opened;
  return opened;
}

std::string& ToolName() {
  static std::string tool;
  return tool;
}

// Cleared only by ReportDeviceErrorsTo, so a failure at any point of the run still counts when
// CommitOutput looks.
bool device_failed = false;
bool keys_not_rebuilt = false;

void PrintDeviceError(const std::string& host_path, const std::string& why) {
  device_failed = true;
  std::fprintf(stderr, "%s: cannot write the report to %s: %s\n",
               ToolName().c_str(), host_path.c_str(), why.c_str());
}

void PrintReadFailure(const std::string& why) {
  // Set ahead of the early return: a report cut short by damaged keys must still be discarded,
  // even when no second line is printed.
  device_failed = true;
  // Damaged keys that could not be rebuilt were said already, once.
  if (keys_not_rebuilt) return;
  std::fprintf(stderr, "%s: the report stopped short: %s\n", ToolName().c_str(),
               why.c_str());
}

// Damaged keys met by a command-line tool are rebuilt at once, as the
// screen program rebuilds them, and the tool goes on; one line says so.
void RebuildDamagedKeysAndSay(rt::DataFile& file, const rt::Status& damage) {
  const std::string name(file.def().file_name);
  const std::string found = damage.text();  // the rebuild clears the damage
  rt::Status rebuilt = file.BuildKeys();
  if (rebuilt.ok()) {
    std::fprintf(stderr, "%s: the keys of %s were rebuilt: %s\n",
                 ToolName().c_str(), name.c_str(), found.c_str());
    return;
  }
  // Silences PrintReadFailure from here on, until RebuildDamagedKeysIn clears it.
  keys_not_rebuilt = true;
  std::fprintf(stderr,
               "%s: the keys of %s are damaged (%s) and could not be "
               "rebuilt: %s\n",
               ToolName().c_str(), name.c_str(), found.c_str(),
               rebuilt.text().c_str());
}

}  // namespace

void RebuildDamagedKeysIn(const std::string& tool) {
  ToolName() = tool;
  keys_not_rebuilt = false;
  rt::DataFile::SetKeysDamagedHandler(&RebuildDamagedKeysAndSay);
}

bool KeysNotRebuilt() { return keys_not_rebuilt; }

bool OpenHousehold(const std::string& tool, const std::string& dir,
                   bool with_evidence) {
  rt::DataFile::SetDirectory(dir);
  for (rt::DataFile* f : data::EveryFile()) {
    const bool evidence = f == &data::EVIDENCE;
    if (f->is_open() || (evidence && !with_evidence)) continue;
    rt::Status s = f->Open();
    // Each step replaces s with the status of its own attempt, so the checks below judge the last
    // one. A missing EVIDENCE is created, while any other missing file is left missing and means
    // that the folder holds no household.
    if (s.code() == rt::kFileNotFound && evidence) s = f->Create();
    if (s.code() == rt::kRebuildKeys) s = f->BuildKeys();
    if (s.code() == rt::kFileNotFound) {
      std::fprintf(stderr,
                   "%s: %s holds no household (%s is missing; hinv check "
                   "%s makes the files)\n",
                   tool.c_str(), dir.c_str(), f->path().c_str(), dir.c_str());
      // Closes the files opened earlier in this loop, so a false return leaves none of them open.
      CloseHousehold();
      return false;
    }
    if (!s.ok()) {
      std::fprintf(stderr, "%s: %s: %s\n", tool.c_str(), f->path().c_str(),
                   s.text().c_str());
      CloseHousehold();
      return false;
    }
    const std::string upgraded = UpgradeText(*f);
    if (!upgraded.empty())
      std::fprintf(stderr, "%s: %s\n", tool.c_str(), upgraded.c_str());
    OpenedHere().push_back(f);
  }
  return true;
}

void CloseHousehold() {
  for (rt::DataFile* f : OpenedHere()) f->Close();
  OpenedHere().clear();
}

std::string CommandLineDevice(const std::string& to, const std::string& dir) {
  if (!to.empty()) return to;
  const char* drive = std::getenv("HINV_DRIVE_C");
  // An empty HINV_DRIVE_C counts as unset: dir "/home/h" then gives "/home/h/virtual/print".
  if (drive != nullptr && *drive != '\0') return "c:\\virtual\\print";
  return dir + "/virtual/print";
}

void ReportDeviceErrorsTo(const std::string& tool) {
  ToolName() = tool;
  device_failed = false;
  rt::SetDeviceErrorReporter(&PrintDeviceError);
  rpt::SetReadFailureReporter(&PrintReadFailure);
}

bool DeviceFailed() { return device_failed; }

void PrepareDevice(const std::string& device) {
  if (!rt::IsPdfPath(device)) return;
  rt::PreparePdfDevice();
  rt::KeepPdfObjectsUntilExit();
}

bool StageOutput(const std::string& device, rt::StagedOutput* staged,
                 std::string* staged_device) {
  // The report refuses HINV's own files; they are known before it runs.
  std::vector<std::string> own;
  for (rt::DataFile* f : data::EveryFile())
    own.emplace_back(f->def().file_name);
  rt::SetOwnFiles(rt::DataFile::directory(), std::move(own));
  rt::Status s = staged->Begin(device, staged_device);
  if (s.ok()) return true;
  std::fprintf(stderr, "%s: cannot write the report: %s\n", ToolName().c_str(),
               s.text().c_str());
  return false;
}

bool CommitOutput(rt::StagedOutput* staged) {
  // The reporter that set the flag has dealt with the message already, so the staged output is
  // dropped without another line.
  if (device_failed) {
    staged->Discard();
    return false;
  }
  rt::Status s = staged->Commit();
  if (s.ok()) return true;
  std::fprintf(stderr, "%s: cannot write the report to %s\n",
               ToolName().c_str(), s.text().c_str());
  return false;
}

bool IsScreenDevice(const std::string& device) {
  return rt::ResolveDevice(device).kind == rt::DeviceKind::kConsole;
}

bool ArgumentText(const std::string& utf8, std::string* cp437) {
  return rt::Utf8ToCp437(utf8, cp437);
}

}  // namespace hinv::app
