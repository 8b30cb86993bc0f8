/*
 * Runs each task on its own std::jthread, tracked under one mutex: spawn adds an entry to live_,
 * the task's thread moves its own entry to finished_ and wakes waiters when done, and later spawns
 * or the destructor join it. Counting and waiting look only at live_.
 */
#include "core/base/task_runner.h"

#include <chrono>

namespace lumaro::base {

// In this order: waitIdle returns only once every thread has left live_, so the last reap can join
// them all.
TaskRunner::~TaskRunner() {
  stopAll();
  waitIdle();
  std::lock_guard lock(mutex_);
  reapLocked();
}

std::stop_source TaskRunner::spawn(Task task, std::string kind) {
  std::unique_lock lock(mutex_);
  // Joins threads finished since the last call, so finished_ stays short.
  reapLocked();
  auto& entry = live_.emplace_back();
  entry.kind = std::move(kind);
  // After stopAll, a new task starts with stop already requested.
  if (stopping_) entry.stop.request_stop();
  auto self = std::prev(live_.end());
  std::stop_source stop = entry.stop;
  // The thread starts only after it can find its own entry; it moves that entry to the
  // finished list when done, where a later spawn (or the destructor) joins it.
  entry.thread = std::jthread([this, self, stop, task = std::move(task)] {
    task(stop.get_token());
    std::lock_guard doneLock(mutex_);
    finished_.splice(finished_.end(), live_, self);
    idle_.notify_all();
  });
  return stop;
}

void TaskRunner::stopAll() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (auto& entry : live_)
    entry.stop.request_stop();
}

std::size_t TaskRunner::countLocked(const std::string& kind) const {
  if (kind.empty()) return live_.size();
  std::size_t n = 0;
  for (const auto& entry : live_)
    n += entry.kind == kind ? 1 : 0;
  return n;
}

void TaskRunner::reapLocked() {
  for (auto& entry : finished_) {
    // Joining from the thread itself would throw; such an entry stays joinable and is kept for a
    // later reap.
    if (entry.thread.get_id() != std::this_thread::get_id() && entry.thread.joinable()) {
      entry.thread.join();
    }
  }
  std::erase_if(finished_, [](const Entry& e) { return !e.thread.joinable(); });
}

void TaskRunner::waitIdle(const std::string& kind) {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return countLocked(kind) == 0; });
}

bool TaskRunner::waitIdleFor(std::chrono::milliseconds timeout, const std::string& kind) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return countLocked(kind) == 0; });
}

std::size_t TaskRunner::running(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  return countLocked(kind);
}

}  // namespace lumaro::base
