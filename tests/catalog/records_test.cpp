/*
 * Checks the two episode-list steps: ordering by season and dropping repeated addresses, both
 * keeping source order wherever no reordering is called for.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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
  // Seasons 1 (b, d), 2 (a, c) and 10 (e) give "bdace": seasons compare as numbers, so 10 comes
  // after 2, and equal seasons keep their input order.
  EXPECT_EQ(order, "bdace");

  std::vector<Episode> repeated = {
      {"1", "https://f/e.mkv", 1}, {"2", "https://f/e.mkv?x=1", 1}, {"3", "https://f/e.mkv", 1},
      {"4", "https://f/f.mkv", 1}, {"5", "https://f/e.mkv?x=1", 1},
  };
  dedupeEpisodes(repeated);
  order.clear();
  for (const auto& e : repeated)
    order += e.Label;
  // Addresses count as equal only when they match exactly, so "e.mkv?x=1" is not a repeat of
  // "e.mkv": 1 and 2 stay, 3 repeats 1, 4 is new, 5 repeats 2.
  EXPECT_EQ(order, "124");
}

// A long page repeats addresses far apart and crowds the table: the first of each stays, in
// order, with an empty address among them.
TEST(CatalogRecordsTest, DedupeKeepsTheFirstOfEachAddressOverManyLinks) {
  std::vector<Episode> episodes;
  std::vector<std::string> expected;
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    // Every seventh link is empty and the rest fall on at most 501 addresses, so repeats lie far
    // apart; the set keeps the expected first-seen order.
    std::string url = i % 7 == 0 ? "" : "https://f/" + std::to_string((i * 37) % 501) + ".mkv";
    episodes.push_back({std::to_string(i), url, 1});
    if (seen.insert(url).second) expected.push_back(std::to_string(i));
  }
  dedupeEpisodes(episodes);
  std::vector<std::string> kept;
  for (const auto& e : episodes)
    kept.push_back(e.Label);
  EXPECT_EQ(kept, expected);
}

}  // namespace
}  // namespace lumaro::catalog
