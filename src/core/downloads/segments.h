#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumaro::downloads {

// One byte range of a file fetched over a connection of its own: [start, end), of which the
// first `done` bytes are on disk.
struct Segment {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t done = 0;

  std::int64_t next() const { return start + done; }
  std::int64_t remaining() const { return end - next(); }
  bool operator==(const Segment&) const = default;
};

// The most segments a download keeps; a stored map with more is refused.
inline constexpr std::size_t kMaxSegments = 64;

// `total` bytes cut into `count` ranges of nearly equal size (fewer when the file is smaller
// than `count` bytes), in file order.
std::vector<Segment> splitEvenly(std::int64_t total, int count);

// Whether the segments, taken in order of their start, cover [0, total) exactly once, each with
// a done count within its range, and number no more than kMaxSegments.
bool isSegmentMapOf(const std::vector<Segment>& segments, std::int64_t total);

// Bytes on disk over all segments.
std::int64_t doneBytes(const std::vector<Segment>& segments);
bool allDone(const std::vector<Segment>& segments);

// The shared work list of one segmented download (callers hold its lock). Each segment has at
// most one owner. A worker claims a segment, writes what arrives through reserve/commit, and
// gives it back when it stops early. A worker with nothing left to claim takes the back half of
// the largest range still being fetched, so no connection idles while another has much to do.
class SegmentTable {
 public:
  // `minSplitBytes`: a range is cut in two only when both halves would be at least this long.
  SegmentTable(std::vector<Segment> segments, std::int64_t minSplitBytes);

  // A segment for a worker that has none: an unowned unfinished one, else the back half of the
  // largest owned range worth cutting. Nothing when all the work is done or owned.
  std::optional<std::size_t> claim();
  // The owner stops working on the segment (an error, a refusal); another worker may claim it.
  void release(std::size_t index);

  // `length` bytes arrived for the segment at file offset `at`: how many of them belong there.
  // Fewer than `length` when the range ends (or was cut) before them, 0 when `at` is not where
  // the segment continues. The bytes counted are reserved until commit, so no cut falls inside
  // bytes still being written.
  std::int64_t reserve(std::size_t index, std::int64_t at, std::int64_t length);
  // The reserved bytes are on disk.
  void commit(std::size_t index);

  const Segment& segment(std::size_t index) const { return segments_[index].range; }
  // The ranges in file order, as the store keeps them.
  std::vector<Segment> snapshot() const;
  std::int64_t done() const;
  bool complete() const;
  bool anyOwned() const;

 private:
  struct Entry {
    Segment range;
    std::int64_t reserved = 0;
    bool owned = false;
  };
  std::vector<Entry> segments_;
  std::int64_t minSplitBytes_;
};

}  // namespace lumaro::downloads
