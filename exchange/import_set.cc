/*
 * Hands out the collected problem texts sorted by line number.
 */
#include "exchange/import_set.h"

#include <algorithm>

namespace hinv::exchange {

std::vector<std::string> Problems::lines() const {
  std::vector<std::pair<int, std::string>> sorted = lines_;
  std::stable_sort(
      sorted.begin(), sorted.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(sorted.size());
  // Moves from the copy, so lines_ keeps its texts.
  for (auto& [line, text] : sorted) out.push_back(std::move(text));
  return out;
}

}  // namespace hinv::exchange
