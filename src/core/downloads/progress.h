#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace lumaro::downloads {

// A remaining time as the download list shows it: "42s", "3m07s" or "1h02m" (whole seconds,
// fraction dropped).
std::string fmtETA(double seconds);

// The progress text of a transfer: the count, the total when known, the speed and, when it
// makes sense, the remaining time, joined by "  •  ".
std::string progressInfoText(std::int64_t count, std::int64_t total, double speedMBps);

// Percent of the total, unrounded and unclamped; 0 when the total is unknown.
double progressPercent(std::int64_t count, std::int64_t total);

// What a progress update writes into the item.
struct ProgressReport {
  double percent = 0;
  std::int64_t downloaded = 0;
  std::string info;
};

// The progress of one transfer, owned by its task alone. Updates are rate-limited to one per
// 200 ms (a forced update always runs), and the speed is averaged over the samples of the last
// four seconds, so it follows changes within seconds without jumping on each read.
class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressMeter(std::int64_t total, Clock::time_point start) : total_(total), lastUpdate_(start) {}

  // Nothing when the update is skipped; otherwise the fields to publish.
  std::optional<ProgressReport> update(Clock::time_point now, std::int64_t count, bool force);

  // Speed in MB/s over the current sample window.
  double speed() const;

 private:
  struct Sample {
    Clock::time_point t;
    std::int64_t n;
  };
  std::int64_t total_;
  Clock::time_point lastUpdate_;
  std::deque<Sample> samples_;
};

}  // namespace lumaro::downloads
