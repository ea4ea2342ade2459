#include "household/damaged.h"

namespace hinv::household {

std::string DamagedExcluded(const rt::DataFile& file) {
  const size_t n = file.DamagedSlots().size();
  if (n == 0) return "";
  return std::to_string(n) + (n == 1 ? " damaged record" : " damaged records") +
         " excluded";
}

}  // namespace hinv::household
