// Report output to a host file that appears whole or not at all, for the
// command-line reports: the report is printed to a fresh name beside the
// file and renamed over it only when the run ended well, so a report cut
// short leaves the file as it was (or no file).
#ifndef HINV_RUNTIME_PRINT_STAGED_OUTPUT_H_
#define HINV_RUNTIME_PRINT_STAGED_OUTPUT_H_

#include <string>

#include "runtime/base/status.h"

namespace hinv::rt {

class StagedOutput {
 public:
  StagedOutput() = default;
  ~StagedOutput();  // removes the staged file unless committed
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // The device to print to instead of device. For a plain host file (or a
  // PDF) that is a new file beside it, holding a copy of the old file when
  // the name asks to add to it; a printer, NUL, CON, a FIFO or a device
  // file, and one of HINV's own files (which the report refuses), are
  // printed to as they are.
  Status Begin(const std::string& device, std::string* staged_device);
  // Renames the staged file over the file named; nothing to do when
  // nothing was staged.
  Status Commit();
  // Removes the staged file; the file named is left as it was.
  void Discard();

 private:
  std::string temp_;   // host path of the staged file ("" when none)
  std::string final_;  // host path of the file named
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_PRINT_STAGED_OUTPUT_H_
