/*
 * Carries events from tasks to the driver's thread through a mutex-guarded queue and gives the
 * windowless host its file dialog and notices. Tasks post, and the main thread takes events in
 * posting order. A save_failed notice sets a flag that the driver reads once for the exit code.
 */
#include "cli_host.h"

#include <cstdio>

#include "core/json/json.h"

namespace lumaro::cli {

void EventQueue::post(Event event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Notifying after the lock is released lets the woken thread take the mutex at once.
  ready_.notify_one();
}

std::optional<Event> EventQueue::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate guards against spurious wakeups; nullopt means the timeout ran out with the
  // queue still empty.
  if (!ready_.wait_for(lock, timeout, [&] { return !events_.empty(); })) return std::nullopt;
  Event event = std::move(events_.front());
  events_.pop_front();
  return event;
}

std::optional<std::filesystem::path> CliHost::pickFile(const std::string&,
                                                       const std::vector<platform::FileFilter>&) {
  if (!pickedFile_) return std::nullopt;  // no file named: the dialog counts as cancelled
  return std::filesystem::path(*pickedFile_);
}

void CliHost::notify(std::string jsonText) {
  auto notice = parseJSON(jsonText);
  // Only a parsed object whose kind is "save_failed" sets the flag; every notice, parseable or
  // not, is echoed.
  if (notice && notice->is_object() && notice->value("kind", "") == "save_failed")
    saveFailed_ = true;
  std::fprintf(stderr, "%s\n", jsonText.c_str());
}

void CliHost::showError(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace lumaro::cli
