#include "core/catalog/records.h"

#include <algorithm>
#include <unordered_set>

namespace lumaro::catalog {

void sortEpisodesStable(std::vector<Episode>& episodes) {
  std::ranges::stable_sort(episodes, {}, &Episode::Season);
}

void dedupeEpisodes(std::vector<Episode>& episodes) {
  std::unordered_set<std::string> seen;
  std::erase_if(episodes, [&seen](const Episode& e) { return !seen.insert(e.URL).second; });
}

}  // namespace lumaro::catalog
