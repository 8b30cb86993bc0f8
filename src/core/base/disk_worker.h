#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumaro::base {

// One thread that does the program's disk work (store saves, removing files) in the order it
// was queued, so no caller waits for a disk and no two saves of a file run at once. Work still
// queued when the worker is destroyed is done first, so closing the program loses no save.
class DiskWorker {
 public:
  using Job = std::function<void()>;

  DiskWorker();
  DiskWorker(const DiskWorker&) = delete;
  DiskWorker& operator=(const DiskWorker&) = delete;
  ~DiskWorker();

  void post(Job job);
  // Waits until everything queued so far, and what it queued in turn, is done.
  void drain();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace lumaro::base
