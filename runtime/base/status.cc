#include "runtime/base/status.h"

namespace hinv::rt {

namespace {
Status last_error;
}  // namespace

int ErrorCode() { return last_error.code(); }
const std::string& ErrorText() { return last_error.text(); }
void SetError(const Status& s) {
  // Most calls report success over success: nothing to copy.
  if (s.ok() && last_error.ok() && s.text().empty() &&
      last_error.text().empty() && s.sys_errno() == last_error.sys_errno())
    return;
  last_error = s;
}

}  // namespace hinv::rt
