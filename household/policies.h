// The policies of a household: each cover type has at most one policy (the
// policy file's cover-type key is unique).
#ifndef HINV_HOUSEHOLD_POLICIES_H_
#define HINV_HOUSEHOLD_POLICIES_H_

#include <cstdint>

#include "runtime/base/status.h"

namespace hinv::household {

// Reads the policy of cover type `cover` into POL, current record; when
// the cover has none POL is cleared and the result is 35.
rt::Status PolicyFor(uint8_t cover);

// Whether the policy in POL is in force on day number `day`: from its
// inception date to its expiration date, both included; a date of 0 leaves
// that end open.
bool InForce(int32_t day);

// Whether cover type `cover` has a policy in force on `day`; the policy (or
// the cleared buffer) stays in POL.
bool PolicyInForce(uint8_t cover, int32_t day);

}  // namespace hinv::household

#endif  // HINV_HOUSEHOLD_POLICIES_H_
