/*
 * Puts the damaged-slot counts of data files into words for lists and claims. DamagedExcluded
 * looks at the file it is given, while DamagedClaimTerms asks the global policy and insurer files;
 * a count of zero yields no text.
 */
#include "household/damaged.h"

#include "data/files.h"

namespace hinv::household {

std::string DamagedExcluded(const rt::DataFile& file) {
  const size_t n = file.DamagedSlots().size();
  if (n == 0) return "";
  return std::to_string(n) + (n == 1 ? " damaged record" : " damaged records") +
         " excluded";
}

namespace {

std::string Counted(size_t n, const char* what) {
  return std::to_string(n) + " damaged " + what +
         (n == 1 ? " record" : " records");
}

}  // namespace

// Policies come before insurers, and a caller can test for an empty result to leave the section
// out.
std::vector<std::string> DamagedClaimTerms() {
  std::vector<std::string> lines;
  const size_t policies = data::POLICIES.DamagedSlots().size();
  if (policies > 0)
    lines.push_back(Counted(policies, "policy") +
                    ": a cover with NO POLICY IN FORCE may have one");
  const size_t insurers = data::INSURERS.DamagedSlots().size();
  if (insurers > 0)
    lines.push_back(Counted(insurers, "insurer") +
                    ": a policy shown without its insurer may have one");
  return lines;
}

}  // namespace hinv::household
