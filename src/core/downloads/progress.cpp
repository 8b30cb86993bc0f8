/*
 * Formats byte counts, speed and remaining time as progress text, and ProgressMeter rate-limits
 * and averages one transfer's updates. Each update that passes the 200 ms gate appends a (time,
 * count) sample and drops samples older than four seconds. It then builds the percent and text
 * from the count and the speed over the samples left.
 */
#include "core/downloads/progress.h"

#include <charconv>
#include <cstdio>

namespace lumaro::downloads {

namespace {

constexpr double kMiB = 1048576.0;
constexpr auto kUpdateInterval = std::chrono::milliseconds(200);
constexpr auto kSampleWindow = std::chrono::milliseconds(4000);

// Fixed-point text that ignores the process locale (the window toolkit may set one whose
// decimal separator is a comma).
std::string fixed(double value, int decimals) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // A value whose fixed text exceeds 64 characters prints as "0".
  if (result.ec != std::errc()) return "0";
  return std::string(text, result.ptr);
}

}  // namespace

std::string fmtETA(double seconds) {
  // The cast truncates: 125.9 gives "2m05s", 3600 gives "1h00m".
  auto s = static_cast<long long>(seconds);
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lldh%02lldm", s / 3600, (s % 3600) / 60);
  } else if (s < 60) {
    std::snprintf(text, sizeof text, "%llds", s);
  } else {
    std::snprintf(text, sizeof text, "%lldm%02llds", s / 60, s % 60);
  }
  return text;
}

double progressPercent(std::int64_t count, std::int64_t total) {
  if (total < 1) return 0;
  return static_cast<double>(count) / static_cast<double>(total) * 100;
}

std::string progressInfoText(std::int64_t count, std::int64_t total, double speedMBps) {
  static const std::string separator = "  \u2022  ";
  std::string info = fixed(static_cast<double>(count) / kMiB, 1) + " MB";
  if (total >= 1) info += " / " + fixed(static_cast<double>(total) / kMiB, 1) + " MB";
  info += separator + fixed(speedMBps, 2) + " MB/s";
  if (speedMBps > 0.01 && total > 0) {
    // Example: 50 MiB of 100 MiB at 2.5 MB/s leaves 52428800 / 2621440 = 20 seconds, shown as "ETA
    // 20s"; a day or more shows no ETA.
    double remaining = static_cast<double>(total - count) / (speedMBps * kMiB);
    if (remaining > 0 && remaining < 86400) info += separator + "ETA " + fmtETA(remaining);
  }
  return info;
}

double ProgressMeter::speed() const {
  // Fewer than two samples, or samples with equal times, give a speed of 0.
  if (samples_.size() < 2) return 0;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  double seconds = std::chrono::duration<double>(last.t - first.t).count();
  if (seconds <= 0) return 0;
  return static_cast<double>(last.n - first.n) / seconds / kMiB;
}

std::optional<ProgressReport> ProgressMeter::update(Clock::time_point now, std::int64_t count,
                                                    bool force) {
  if (!force && now - lastUpdate_ < kUpdateInterval) return std::nullopt;
  lastUpdate_ = now;
  samples_.push_back({now, count});
  // The newest sample always stays, so after a pause longer than the window speed() reads 0 until
  // another sample arrives.
  while (samples_.size() > 1 && now - samples_.front().t > kSampleWindow)
    samples_.pop_front();
  return ProgressReport{progressPercent(count, total_), count,
                        progressInfoText(count, total_, speed())};
}

}  // namespace lumaro::downloads
