#include <gtest/gtest.h>

#include "core/catalog/records.h"

namespace lumaro::catalog {
namespace {

TEST(CatalogRecordsTest, EpisodesSortBySeasonKeepingSourceOrderAndDedupeByAddress) {
  std::vector<Episode> episodes = {
      {"a", "u1", 2}, {"b", "u2", 1}, {"c", "u3", 2}, {"d", "u4", 1}, {"e", "u5", 10},
  };
  sortEpisodesStable(episodes);
  std::string order;
  for (const auto& e : episodes)
    order += e.Label;
  EXPECT_EQ(order, "bdace");

  std::vector<Episode> repeated = {
      {"1", "https://f/e.mkv", 1}, {"2", "https://f/e.mkv?x=1", 1}, {"3", "https://f/e.mkv", 1},
      {"4", "https://f/f.mkv", 1}, {"5", "https://f/e.mkv?x=1", 1},
  };
  dedupeEpisodes(repeated);
  order.clear();
  for (const auto& e : repeated)
    order += e.Label;
  EXPECT_EQ(order, "124");
}

}  // namespace
}  // namespace lumaro::catalog
