#include "core/catalog/records.h"

#include <algorithm>
#include <unordered_set>

namespace lumaro::catalog {

void sortEpisodesStable(std::vector<Episode>& episodes) {
  std::ranges::stable_sort(episodes, {}, &Episode::Season);
}

void dedupeEpisodes(std::vector<Episode>& episodes) {
  // The addresses are compared in place, and the list compacted once they all were.
  std::unordered_set<std::string_view> seen;
  seen.reserve(episodes.size());
  std::vector<bool> repeated(episodes.size());
  for (std::size_t i = 0; i < episodes.size(); ++i)
    repeated[i] = !seen.insert(episodes[i].URL).second;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    if (repeated[i]) continue;
    if (kept != i) episodes[kept] = std::move(episodes[i]);
    ++kept;
  }
  episodes.erase(episodes.begin() + static_cast<std::ptrdiff_t>(kept), episodes.end());
}

}  // namespace lumaro::catalog
