/*
 * Stands in for both the window host and the page channel the bridge talks to, and keeps each
 * request in a public field a test can read afterwards. Window calls only record text or flip
 * flags, while pickFile and drives return whatever the test put in pickedFile and driveList. Work
 * handed to dispatch is held, not run, until the test calls runQueued, so the test decides when
 * UI-thread work happens. dispatch, deliver, push and notify take the mutex because background
 * tasks may call them, so a test reading those fields while tasks still run should hold the same
 * mutex.
 */
#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "bridge/bridge.h"
#include "platform/host.h"

namespace lumaro::test {

// A host and page channel without a window: records what the bridge asks of it.
class FakeHost final : public platform::Host, public bridge::PageChannel {
 public:
  void bind(const std::string& name, Binding binding) override {
    boundNames.push_back(name);
    // A name bound twice appears twice in boundNames, while bindings keeps only the last binding
    // for it.
    bindings[name] = std::move(binding);
  }
  void showPage(const std::string&) override {}
  void eval(const std::string& script) override { evaluated.push_back(script); }
  void serveFiles(const std::string& prefix, FileResolver resolve) override {
    served.emplace_back(prefix, std::move(resolve));
  }
  void dispatch(std::function<void()> work) override {
    std::lock_guard lock(mutex);
    queued.push_back(std::move(work));
  }
  int run() override { return 0; }
  void beginDrag() override {}
  void minimize() override {}
  // Flips the flag and returns the new state, so the first call answers true.
  bool toggleMaximize() override { return maximized = !maximized; }
  bool isMaximized() override { return maximized; }
  void close() override {}
  void setFullscreen(bool on) override { fullscreen = on; }
  void openExternal(const std::string& target) override { opened.push_back(target); }
  std::optional<std::filesystem::path> pickFile(const std::string&,
                                                const std::vector<platform::FileFilter>&) override {
    return pickedFile;
  }
  void showError(const std::string&, const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> drives() override { return driveList; }

  void deliver(std::string requestId, std::string jsonText) override {
    std::lock_guard lock(mutex);
    delivered.emplace_back(std::move(requestId), std::move(jsonText));
  }
  void push(std::string jsonText) override {
    std::lock_guard lock(mutex);
    pushed.push_back(std::move(jsonText));
  }
  void notify(std::string jsonText) override {
    std::lock_guard lock(mutex);
    notices.push_back(std::move(jsonText));
  }

  // Runs the work queued for the UI thread, in order.
  void runQueued() {
    // The lock is released before each item runs, so work that dispatches more work neither
    // deadlocks nor gets skipped; the loop picks the new item up and returns only when it finds
    // the queue empty.
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex);
        if (queued.empty()) return;
        work = std::move(queued.front());
        queued.pop_front();
      }
      work();
    }
  }

  std::mutex mutex;
  std::deque<std::function<void()>> queued;
  std::vector<std::pair<std::string, std::string>> delivered;
  std::vector<std::string> pushed, notices;
  std::vector<std::string> boundNames, evaluated, opened, errors;
  std::map<std::string, Binding> bindings;
  std::vector<std::pair<std::string, FileResolver>> served;
  std::optional<std::filesystem::path> pickedFile;
  std::vector<std::string> driveList;
  bool maximized = false, fullscreen = false;
};

}  // namespace lumaro::test
