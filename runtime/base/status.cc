#include "runtime/base/status.h"

namespace hinv::rt {

namespace {
Status last_error;
}  // namespace

int ErrorCode() { return last_error.code(); }
const std::string& ErrorText() { return last_error.text(); }
void SetError(const Status& s) { last_error = s; }

}  // namespace hinv::rt
