/*
 * Splits a file into byte ranges, checks stored range maps, and keeps the shared work list that
 * several connections draw from. A worker claims a range index and asks reserve how many arriving
 * bytes belong at its offset. It writes them, commits them into the range's done count, and
 * releases the index when it stops. Because claim may cut an owned range and append its back half,
 * indices stay stable but entries leave file order, so snapshot sorts them.
 */
#include "core/downloads/segments.h"

#include <algorithm>

namespace lumaro::downloads {

std::vector<Segment> splitEvenly(std::int64_t total, int count) {
  std::vector<Segment> segments;
  if (total <= 0) return segments;
  // Example: total 10 and count 3 give [0,3), [3,6), [6,10); a count below 1 gives one range, and
  // there are never more ranges than bytes or kMaxSegments.
  std::int64_t pieces = std::clamp<std::int64_t>(count, 1, total);
  pieces = std::min<std::int64_t>(pieces, static_cast<std::int64_t>(kMaxSegments));
  for (std::int64_t i = 0; i < pieces; ++i)
    segments.push_back({total * i / pieces, total * (i + 1) / pieces, 0});
  return segments;
}

bool isSegmentMapOf(const std::vector<Segment>& segments, std::int64_t total) {
  if (segments.empty() || segments.size() > kMaxSegments || total <= 0) return false;
  std::vector<Segment> ordered = segments;
  std::ranges::sort(ordered, {}, &Segment::start);
  std::int64_t expected = 0;
  for (const Segment& s : ordered) {
    if (s.start != expected || s.end <= s.start || s.done < 0 || s.done > s.end - s.start) {
      return false;
    }
    expected = s.end;
  }
  return expected == total;
}

std::int64_t doneBytes(const std::vector<Segment>& segments) {
  std::int64_t sum = 0;
  for (const Segment& s : segments)
    sum += s.done;
  return sum;
}

bool allDone(const std::vector<Segment>& segments) {
  return std::ranges::all_of(segments, [](const Segment& s) { return s.remaining() == 0; });
}

SegmentTable::SegmentTable(std::vector<Segment> segments, std::int64_t minSplitBytes)
    : minSplitBytes_(std::max<std::int64_t>(1, minSplitBytes)) {
  for (const Segment& s : segments)
    segments_.push_back({s, 0, false});
}

std::optional<std::size_t> SegmentTable::claim() {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (!segments_[i].owned && segments_[i].range.remaining() > 0) {
      segments_[i].owned = true;
      return i;
    }
  }
  // Cut the owned range with the most bytes not yet reserved.
  std::optional<std::size_t> largest;
  std::int64_t largestLeft = 0;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Entry& e = segments_[i];
    // Bytes reserved for a write in flight are not counted as available to cut.
    std::int64_t left = e.range.remaining() - e.reserved;
    if (e.owned && left > largestLeft) {
      largest = i;
      largestLeft = left;
    }
  }
  if (!largest || largestLeft < 2 * minSplitBytes_ || segments_.size() >= kMaxSegments) {
    return std::nullopt;
  }
  Segment& cut = segments_[*largest].range;
  // Example: [0,1000) with 200 done and 100 reserved leaves 700, so the cut falls at 200 + 100 +
  // 350 = 650: the owner keeps [0,650) and the claimer gets [650,1000). Requiring 700 >= 2 *
  // minSplitBytes keeps both halves at least minSplitBytes.
  const std::int64_t middle = cut.next() + segments_[*largest].reserved + largestLeft / 2;
  const Segment backHalf{middle, cut.end, 0};
  cut.end = middle;
  segments_.push_back({backHalf, 0, true});  // last: it may move the entries
  return segments_.size() - 1;
}

void SegmentTable::release(std::size_t index) {
  // Uncommitted reservations are dropped, so the next owner resumes at the committed next().
  segments_[index].owned = false;
  segments_[index].reserved = 0;
}

std::int64_t SegmentTable::reserve(std::size_t index, std::int64_t at, std::int64_t length) {
  Entry& e = segments_[index];
  // Offsets must follow on exactly: for [0,100) with 90 done and nothing reserved, at 90 with
  // length 50 reserves 10, while at 80 reserves nothing.
  if (at != e.range.next() + e.reserved || length <= 0) return 0;
  std::int64_t fits = std::min(length, e.range.remaining() - e.reserved);
  e.reserved += fits;
  return fits;
}

void SegmentTable::commit(std::size_t index) {
  Entry& e = segments_[index];
  e.range.done += e.reserved;
  e.reserved = 0;
}

std::vector<Segment> SegmentTable::snapshot() const {
  std::vector<Segment> ranges;
  ranges.reserve(segments_.size());
  for (const Entry& e : segments_)
    ranges.push_back(e.range);
  std::ranges::sort(ranges, {}, &Segment::start);
  return ranges;
}

std::int64_t SegmentTable::done() const {
  return doneBytes(snapshot());
}

bool SegmentTable::complete() const {
  return allDone(snapshot());
}

bool SegmentTable::anyOwned() const {
  return std::ranges::any_of(segments_, [](const Entry& e) { return e.owned; });
}

}  // namespace lumaro::downloads
