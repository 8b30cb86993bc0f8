#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace lumaro::base {

// Starts the program's tasks: one thread per request, download or extraction, with no pool
// limit. Every task gets a stop token; `stopAll` requests stop on all of them (the window is
// closing), and a caller may keep the returned source to stop one task alone (a cancelled
// download). The runner waits for its tasks when destroyed, so nothing outlives the context.
class TaskRunner {
 public:
  using Task = std::function<void(std::stop_token)>;

  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner();

  // `kind` groups tasks for `waitIdle` (for example "download"); it has no other meaning.
  std::stop_source spawn(Task task, std::string kind = {});

  void stopAll();
  // Waits until no task (of `kind`, or of any kind when empty) is running.
  void waitIdle(const std::string& kind = {});
  // Like waitIdle, but gives up after `timeout`; true when idle.
  bool waitIdleFor(std::chrono::milliseconds timeout, const std::string& kind = {});
  std::size_t running(const std::string& kind = {}) const;

 private:
  struct Entry {
    std::stop_source stop;
    std::string kind;
    std::jthread thread;
  };
  std::size_t countLocked(const std::string& kind) const;
  void reapLocked();

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::list<Entry> live_;
  std::list<Entry> finished_;  // joined lazily, never from their own thread
  bool stopping_ = false;
};

}  // namespace lumaro::base
