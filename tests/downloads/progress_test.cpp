#include <gtest/gtest.h>

#include "core/downloads/progress.h"

namespace lumaro::downloads {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t MiB = 1048576;
const std::string dot = "  \u2022  ";

TEST(DownloadProgressTest, FmtETA) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "0s"},         {42, "42s"},      {59.9, "59s"},   {60, "1m00s"},
               {187, "3m07s"},    {3599, "59m59s"}, {3600, "1h00m"}, {3725, "1h02m"},
               {86399, "23h59m"}, {550.4, "9m10s"}};
  for (const auto& c : cases)
    EXPECT_EQ(fmtETA(c.seconds), c.text) << c.seconds;
}

TEST(DownloadProgressTest, InfoText) {
  struct Case {
    const char* name;
    std::int64_t count, total;
    double speed;
    std::string text;
  } cases[] = {
      {"count, total, speed and ETA", 12897484, 734003200, 1.25,
       "12.3 MB / 700.0 MB" + dot + "1.25 MB/s" + dot + "ETA 9m10s"},
      {"unknown size: count and speed only", 5 * MiB, -1, 2.0, "5.0 MB" + dot + "2.00 MB/s"},
      {"no speed yet", 0, 10 * MiB, 0, "0.0 MB / 10.0 MB" + dot + "0.00 MB/s"},
      {"speed 0.01 or less: no ETA", 1 * MiB, 10 * MiB, 0.01,
       "1.0 MB / 10.0 MB" + dot + "0.01 MB/s"},
      {"a day or more: no ETA", 0, 100000 * MiB, 1.0, "0.0 MB / 100000.0 MB" + dot + "1.00 MB/s"},
      {"nothing left: no ETA", 10 * MiB, 10 * MiB, 3.0, "10.0 MB / 10.0 MB" + dot + "3.00 MB/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progressInfoText(c.count, c.total, c.speed), c.text);
  }
  EXPECT_DOUBLE_EQ(progressPercent(50, 200), 25.0);
  EXPECT_DOUBLE_EQ(progressPercent(300, 200), 150.0);  // neither rounded nor clamped
  EXPECT_DOUBLE_EQ(progressPercent(5, -1), 0.0);
  EXPECT_DOUBLE_EQ(progressPercent(5, 0), 0.0);
}

TEST(DownloadProgressTest, UpdatesAreRateLimitedAndSpeedUsesAFourSecondWindow) {
  ProgressMeter::Clock::time_point t0{};
  ProgressMeter meter(100 * MiB, t0);
  EXPECT_FALSE(meter.update(t0 + 199ms, 1 * MiB, false));
  auto first = meter.update(t0 + 200ms, 1 * MiB, false);
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(first->percent, 1.0);
  EXPECT_EQ(first->downloaded, 1 * MiB);
  EXPECT_DOUBLE_EQ(meter.speed(), 0.0);                  // one sample: no speed
  EXPECT_TRUE(meter.update(t0 + 250ms, 1 * MiB, true));  // forced despite the 200 ms

  // 1 MiB per second for a while, then 4 MiB per second: after more than 4 s at the new pace
  // the old samples are gone and the speed is the new one.
  std::int64_t count = 1 * MiB;
  auto t = t0 + 250ms;
  for (int i = 0; i < 10; ++i) {
    t += 1s;
    count += MiB;
    ASSERT_TRUE(meter.update(t, count, false));
  }
  EXPECT_NEAR(meter.speed(), 1.0, 1e-9);
  for (int i = 0; i < 6; ++i) {
    t += 1s;
    count += 4 * MiB;
    ASSERT_TRUE(meter.update(t, count, false));
  }
  EXPECT_NEAR(meter.speed(), 4.0, 1e-9);
  auto report = meter.update(t + 1s, count, false);  // a stall: the speed falls at once
  ASSERT_TRUE(report);
  EXPECT_NEAR(meter.speed(), 3.0, 1e-9);
  EXPECT_NE(report->info.find("3.00 MB/s"), std::string::npos) << report->info;

  // After a long pause only the newest sample is left: the speed is 0.
  EXPECT_TRUE(meter.update(t + 60s, count, false));
  EXPECT_DOUBLE_EQ(meter.speed(), 0.0);
}

}  // namespace
}  // namespace lumaro::downloads
