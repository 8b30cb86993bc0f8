/*
 * Tests TaskRunner, which runs each spawned callable with a stop token and counts running tasks,
 * in total or by kind. Latches make each test wait until every task has started before it counts
 * or stops anything, so the counts are never read before the tasks exist.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

#include "core/base/task_runner.h"

namespace lumaro::base {
namespace {

using namespace std::chrono_literals;

// Waits for a stop request, or gives up after a long time so a broken runner fails, not hangs.
bool waitForStop(std::stop_token stop) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
    if (stop.stop_requested()) return true;
  }
  return false;
}

TEST(TaskRunnerTest, StopAllReachesEveryRunningTaskAndWaitIdleReturns) {
  TaskRunner runner;
  std::atomic<int> stopped = 0;
  std::latch started(3);
  for (int i = 0; i < 3; ++i) {
    runner.spawn([&](std::stop_token stop) {
      started.count_down();
      if (waitForStop(stop)) ++stopped;
    });
  }
  started.wait();
  // After the latch, all three tasks are inside waitForStop, so none can have ended yet.
  EXPECT_EQ(runner.running(), 3u);
  runner.stopAll();
  runner.waitIdle();
  // A task counts its stop only if the request reached it before its ten-second limit.
  EXPECT_EQ(stopped, 3);
  EXPECT_EQ(runner.running(), 0u);
}

TEST(TaskRunnerTest, ReturnedSourceStopsOnlyItsOwnTaskAndKindsAreCountedApart) {
  TaskRunner runner;
  std::atomic<bool> otherStopped = false;
  std::latch started(2);
  std::stop_source download = runner.spawn(
      [&](std::stop_token stop) {
        started.count_down();
        waitForStop(stop);
      },
      "download");
  std::stop_source other = runner.spawn([&](std::stop_token stop) {
    started.count_down();
    otherStopped = waitForStop(stop);
  });
  started.wait();
  EXPECT_EQ(runner.running("download"), 1u);

  // Stopping the returned source ends only the download task; waitIdleFor with a kind waits for
  // that kind alone and reports whether it emptied in time.
  download.request_stop();
  EXPECT_TRUE(runner.waitIdleFor(10s, "download"));
  EXPECT_EQ(runner.running(), 1u);
  EXPECT_FALSE(otherStopped);
  other.request_stop();
  runner.waitIdle();
  EXPECT_TRUE(otherStopped);
}

TEST(TaskRunnerTest, TaskStartedAfterStopAllIsStoppedAtOnce) {
  TaskRunner runner;
  // A stopAll made before any spawn still holds: a task spawned later is handed a token that is
  // already stopped.
  runner.stopAll();
  std::atomic<bool> sawStop = false;
  runner.spawn([&](std::stop_token stop) { sawStop = stop.stop_requested(); });
  runner.waitIdle();
  EXPECT_TRUE(sawStop);
}

}  // namespace
}  // namespace lumaro::base
