/*
 * Checks the range bookkeeping apart from any network. splitEvenly plans ranges, and
 * isSegmentMapOf accepts a map only if its ranges tile the file. SegmentTable hands ranges to
 * workers, lets them reserve and commit bytes, and splits the largest range for an idle worker.
 * ConnectionBudget shares connections per host, and parseContentRange reads a Content-Range
 * header. A Segment is {start, end, done}, with end exclusive and next() equal to start + done.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/downloads/connection_budget.h"
#include "core/downloads/engine.h"
#include "core/downloads/segments.h"

namespace lumaro::downloads {
namespace {

// A total below the count gives one range per byte (3 in 8 gives 3), zero gives none, and count 0
// still gives one. For 101 in 4 no range may exceed 101 / 4 + 1 = 26 bytes.
TEST(SegmentPlanTest, EvenSplitsCoverTheFileExactlyOnce) {
  struct Case {
    std::int64_t total;
    int count;
    std::size_t pieces;
  } cases[] = {{100, 4, 4},       {101, 4, 4}, {3, 8, 3}, {1, 16, 1},
               {1 << 30, 16, 16}, {0, 4, 0},   {10, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " in " + std::to_string(c.count));
    auto segments = splitEvenly(c.total, c.count);
    ASSERT_EQ(segments.size(), c.pieces);
    // A zero total has no map to check.
    if (c.total > 0) {
      EXPECT_TRUE(isSegmentMapOf(segments, c.total));
    }
    for (const Segment& s : segments) {
      EXPECT_EQ(s.done, 0);
      // Nearly equal: no range more than one byte longer than another.
      EXPECT_LE(s.end - s.start, c.total / static_cast<std::int64_t>(c.pieces) + 1);
    }
  }
}

// Order does not matter. The ranges must cover 0 to total with no gap or overlap, each must be
// non-empty with done from 0 to its length, and the map must not be empty.
TEST(SegmentPlanTest, OnlyMapsThatTileTheFileAreAccepted) {
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    bool ok;
  } cases[] = {
      {"in order", {{0, 50, 10}, {50, 100, 50}}, true},
      {"out of order", {{50, 100, 0}, {0, 50, 50}}, true},
      {"gap", {{0, 40, 0}, {50, 100, 0}}, false},
      {"overlap", {{0, 60, 0}, {50, 100, 0}}, false},
      {"short of the end", {{0, 50, 0}, {50, 99, 0}}, false},
      {"past the end", {{0, 50, 0}, {50, 101, 0}}, false},
      {"done past the range", {{0, 50, 51}, {50, 100, 0}}, false},
      {"negative done", {{0, 50, -1}, {50, 100, 0}}, false},
      {"empty range", {{0, 0, 0}, {0, 100, 0}}, false},
      {"none", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSegmentMapOf(c.segments, 100), c.ok);
  }
  // No more ranges than a map may hold.
  std::vector<Segment> many;
  // 65 ranges of 10 bytes are refused, 64 are accepted, and splitEvenly asked for 65 returns
  // kMaxSegments ranges.
  for (std::int64_t i = 0; i < 65; ++i)
    many.push_back({i * 10, i * 10 + 10, 0});
  EXPECT_FALSE(isSegmentMapOf(many, 650));
  many.pop_back();
  EXPECT_TRUE(isSegmentMapOf(many, 640));
  EXPECT_EQ(splitEvenly(1000, 65).size(), kMaxSegments);
}

TEST(SegmentTableTest, AnIdleWorkerTakesTheBackHalfOfTheLargestRange) {
  // The minimum split is 10 bytes; the first two claims take ranges 0 and 1 in order.
  SegmentTable table({{0, 100, 0}, {100, 400, 0}}, 10);
  auto first = table.claim();
  auto second = table.claim();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, 0u);
  EXPECT_EQ(*second, 1u);
  // 40 bytes of the second range are being written: the cut falls after them, halfway through
  // what is left (140 + 260 / 2).
  EXPECT_EQ(table.reserve(1, 100, 40), 40);
  auto third = table.claim();
  ASSERT_TRUE(third);
  EXPECT_EQ(table.segment(*third), (Segment{270, 400, 0}));
  EXPECT_EQ(table.segment(1).end, 270);
  // commit turns reserved bytes into done bytes, so the table now counts 40.
  table.commit(1);
  EXPECT_EQ(table.done(), 40);

  // The owner of the cut range is stopped at the cut: only what fits is written.
  EXPECT_EQ(table.reserve(1, 140, 200), 130);
  table.commit(1);
  EXPECT_EQ(table.segment(1).remaining(), 0);
  EXPECT_EQ(table.reserve(1, 270, 10), 0);
  // Bytes for any other place than where the range continues are refused.
  EXPECT_EQ(table.reserve(0, 5, 10), 0);
  EXPECT_TRUE(isSegmentMapOf(table.snapshot(), 400));
}

TEST(SegmentTableTest, ShortRangesAreNotCutAndGivenBackRangesAreTakenFirst) {
  SegmentTable table({{0, 30, 0}, {30, 60, 0}}, 16);
  ASSERT_TRUE(table.claim());
  ASSERT_TRUE(table.claim());
  EXPECT_FALSE(table.claim());  // 30 bytes would make halves under 16
  EXPECT_EQ(table.reserve(1, 30, 12), 12);
  table.commit(1);
  // The released range keeps its 12 done bytes, and the next claim prefers it over cutting
  // anything.
  table.release(1);  // its connection was refused
  EXPECT_TRUE(table.anyOwned());
  auto again = table.claim();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 1u);
  EXPECT_EQ(table.segment(1).next(), 42);  // it continues after the bytes already on disk
}

// Random workers claim, reserve 1 to 300 bytes, commit and release, for up to 100000 steps. After
// every step the map must tile the file, and at the end every byte must be done.
TEST(SegmentTableTest, RandomWorkAlwaysTilesTheFileAndEndsComplete) {
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    const std::int64_t total = 1 + static_cast<std::int64_t>(random() % 5000);
    SegmentTable table(splitEvenly(total, 1 + static_cast<int>(random() % 8)), 8);
    std::vector<std::size_t> owned;
    for (int steps = 0; steps < 100000 && !table.complete(); ++steps) {
      if (owned.empty() || random() % 4 == 0) {
        if (auto index = table.claim()) owned.push_back(*index);
        if (owned.empty()) continue;
      }
      std::size_t pick = random() % owned.size();
      std::size_t index = owned[pick];
      const Segment& s = table.segment(index);
      std::int64_t n =
          table.reserve(index, s.next(), 1 + static_cast<std::int64_t>(random() % 300));
      table.commit(index);
      if (n == 0 || table.segment(index).remaining() == 0 || random() % 10 == 0) {
        table.release(index);
        owned.erase(owned.begin() + static_cast<std::ptrdiff_t>(pick));
      }
      ASSERT_TRUE(isSegmentMapOf(table.snapshot(), total));
    }
    EXPECT_TRUE(table.complete());
    EXPECT_EQ(table.done(), total);
  }
}

// acquire always grants at least one connection, even past the cap; acquireExtra gives only what
// is left under it. For example, after 1 + 7 + 1 = 9 are in use, asking for 15 extra gets 7.
TEST(ConnectionBudgetTest, LaterDownloadsGetFewerConnectionsButAlwaysOne) {
  ConnectionBudget budget(16);
  EXPECT_EQ(budget.acquire("a.example", 1), 1);
  EXPECT_EQ(budget.acquireExtra("a.example", 7), 7);
  EXPECT_EQ(budget.acquire("a.example", 1), 1);
  EXPECT_EQ(budget.acquireExtra("a.example", 15), 7);  // the cap is reached
  EXPECT_EQ(budget.acquire("a.example", 1), 1);        // a download is never held back
  EXPECT_EQ(budget.acquireExtra("a.example", 3), 0);
  EXPECT_EQ(budget.acquireExtra("b.example", 3), 3);  // another host has its own cap
  EXPECT_EQ(budget.inUse("a.example"), 17);

  // In these rows a refusal sets the cap one below the connections then open: 17 gives 16, and 5
  // gives 4.
  budget.lowerCap("a.example");  // a refusal with 17 open
  EXPECT_EQ(budget.cap("a.example"), 16);
  budget.release("a.example", 12);
  budget.lowerCap("a.example");  // a refusal with 5 open
  EXPECT_EQ(budget.cap("a.example"), 4);
  EXPECT_EQ(budget.acquireExtra("a.example", 3), 0);
  budget.release("a.example", 5);
  EXPECT_EQ(budget.inUse("a.example"), 0);
  // acquire is also held to the cap, so 8 asked gives 4.
  EXPECT_EQ(budget.acquire("a.example", 8), 4);
  budget.release("a.example", 4);
  for (int i = 0; i < 10; ++i)
    budget.lowerCap("a.example");
  // Repeated refusals never take the cap under 1, and a host never seen still starts at 16.
  EXPECT_EQ(budget.cap("a.example"), 1);
  EXPECT_EQ(budget.cap("c.example"), 16);
}

TEST(ContentRangeTest, OnlyWellFormedRangesAreRead) {
  struct Case {
    const char* header;
    std::optional<std::int64_t> first, last, total;
  } cases[] = {
      {"bytes 0-99/100", 0, 99, 100},
      {"  Bytes 5-9/*", 5, 9, -1},
      {"bytes 10-9/100", std::nullopt, std::nullopt, std::nullopt},
      {"bytes 0-100/100", std::nullopt, std::nullopt, std::nullopt},
      {"bytes 0-99/100x", std::nullopt, std::nullopt, std::nullopt},
      {"bytes -1-5/100", std::nullopt, std::nullopt, std::nullopt},
      {"bytes */100", std::nullopt, std::nullopt, std::nullopt},
      {"items 0-9/100", std::nullopt, std::nullopt, std::nullopt},
      {"bytes 0-99999999999999999999/1", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto range = parseContentRange(c.header);
    ASSERT_EQ(range.has_value(), c.first.has_value());
    if (!range) continue;
    EXPECT_EQ(range->first, *c.first);
    EXPECT_EQ(range->last, *c.last);
    EXPECT_EQ(range->total, *c.total);
  }
}

}  // namespace
}  // namespace lumaro::downloads
