// Result of a runtime service: a code (0 = success) and a text (blank on
// success). File services also leave the last result in the error state that
// ErrorCode() and ErrorText() read, as every procedure checks after a call.
#ifndef HINV_RUNTIME_BASE_STATUS_H_
#define HINV_RUNTIME_BASE_STATUS_H_

#include <string>
#include <utility>

namespace hinv::rt {

// Error codes the program tests for.
enum ErrorCodes : int {
  kOk = 0,
  kFileNotFound = 2,         // "File Not Found"
  kRecordNotAvailable = 33,  // next/previous past the end or beginning
  kRecordNotFound = 35,      // get by key value or record position failed
  kDuplicateKey = 40,        // "Creates Duplicate Key"
  kInvalidFile = 45,         // "Invalid Data File: " + reason
  kRebuildKeys = 46,         // "Key File Must Be Rebuilt"
  kKeysDamaged = 47,         // "Key File Is Damaged: " + what was found
  kFileAlreadyOpen = 51,     // "File Already Open"
  kFileNotOpen = 37,         // service on a file that is not open
  kSystemError = 90,         // strerror text with the file name
};

class Status {
 public:
  Status() = default;
  Status(int code, std::string text) : code_(code), text_(std::move(text)) {}
  // A failure of the operating system: sys_errno is its errno value.
  Status(int code, std::string text, int sys_errno)
      : code_(code), text_(std::move(text)), sys_errno_(sys_errno) {}

  static Status OK() { return Status(); }
  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  const std::string& text() const { return text_; }
  int sys_errno() const { return sys_errno_; }  // 0 when not a system error

 private:
  int code_ = 0;
  std::string text_;
  int sys_errno_ = 0;
};

// The error state of the last file service call.
int ErrorCode();
const std::string& ErrorText();
void SetError(const Status& s);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_BASE_STATUS_H_
