#include "core/catalog/records.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

namespace lumaro::catalog {

void sortEpisodesStable(std::vector<Episode>& episodes) {
  std::ranges::stable_sort(episodes, {}, &Episode::Season);
}

void dedupeEpisodes(std::vector<Episode>& episodes) {
  // A series page lists hundreds of links: the addresses are compared in place through an
  // open table of positions (twice as many slots as episodes), and the list compacted once.
  const std::size_t slotCount = std::bit_ceil(episodes.size() * 2 + 1);
  std::vector<std::size_t> slots(slotCount, 0);  // position + 1; 0 is a free slot
  std::vector<bool> repeated(episodes.size(), false);
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    const std::string& url = episodes[i].URL;
    for (std::size_t slot = std::hash<std::string_view>{}(url) & (slotCount - 1);;
         slot = (slot + 1) & (slotCount - 1)) {
      if (slots[slot] == 0) {
        slots[slot] = i + 1;
        break;
      }
      if (episodes[slots[slot] - 1].URL == url) {
        repeated[i] = true;
        break;
      }
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    if (repeated[i]) continue;
    if (kept != i) episodes[kept] = std::move(episodes[i]);
    ++kept;
  }
  episodes.erase(episodes.begin() + static_cast<std::ptrdiff_t>(kept), episodes.end());
}

}  // namespace lumaro::catalog
