#include "app/report_cli.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup.h"
#include "data/evidence.h"
#include "data/files.h"
#include "reports/report_run.h"
#include "runtime/base/values.h"
#include "runtime/print/report.h"
#include "runtime/storage/data_file.h"

namespace hinv::app {

namespace {

std::vector<rt::DataFile*>& OpenedHere() {
  static std::vector<rt::DataFile*> opened;
  return opened;
}

std::string& ToolName() {
  static std::string tool;
  return tool;
}

bool device_failed = false;

void PrintDeviceError(const std::string& host_path, const std::string& why) {
  device_failed = true;
  std::fprintf(stderr, "%s: cannot write the report to %s: %s\n",
               ToolName().c_str(), host_path.c_str(), why.c_str());
}

void PrintReadFailure(const std::string& why) {
  device_failed = true;
  std::fprintf(stderr, "%s: the report stopped short: %s\n", ToolName().c_str(),
               why.c_str());
}

}  // namespace

bool OpenHousehold(const std::string& tool, const std::string& dir,
                   bool with_evidence) {
  rt::DataFile::SetDirectory(dir);
  for (rt::DataFile* f : data::EveryFile()) {
    const bool evidence = f == &data::EVIDENCE;
    if (f->is_open() || (evidence && !with_evidence)) continue;
    rt::Status s = f->Open();
    if (s.code() == rt::kFileNotFound && evidence) s = f->Create();
    if (s.code() == rt::kRebuildKeys) s = f->BuildKeys();
    if (s.code() == rt::kFileNotFound) {
      std::fprintf(stderr,
                   "%s: %s holds no household (%s is missing; hinv check "
                   "%s makes the files)\n",
                   tool.c_str(), dir.c_str(), f->path().c_str(), dir.c_str());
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

bool IsScreenDevice(const std::string& device) {
  return rt::ResolveDevice(device).kind == rt::DeviceKind::kConsole;
}

bool ArgumentText(const std::string& utf8, std::string* cp437) {
  return rt::Utf8ToCp437(utf8, cp437);
}

}  // namespace hinv::app
