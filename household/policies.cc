/*
 * Looks up policies in the shared POL buffer and tests dates against it.
 */
#include "household/policies.h"

#include "data/files.h"

namespace hinv::household {

using data::POL;

rt::Status PolicyFor(uint8_t cover) {
  POL.COVER_TYPE = cover;
  rt::Status s = data::POLICIES.Get(data::PoliciesRecord::COVER_TYPE_K);
  if (!s.ok()) POL.Clear();
  return s;
}

bool InForce(int32_t day) {
  const int32_t start = POL.START_DATE;
  const int32_t end = POL.END_DATE;
  return (start == 0 || start <= day) && (end == 0 || day <= end);
}

bool PolicyInForce(uint8_t cover, int32_t day) {
  // The lookup comes first: after a failed read InForce would judge the cleared buffer.
  return PolicyFor(cover).ok() && InForce(day);
}

}  // namespace hinv::household
