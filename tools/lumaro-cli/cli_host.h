#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "bridge/bridge.h"
#include "platform/host.h"
#include "platform/linux/drives.h"

namespace lumaro::cli {

// Everything that reaches the driver's main thread from tasks: answers, pushes and work
// queued for the "UI thread", in the order it happened.
struct Delivery {
  std::string requestId;
  std::string jsonText;
};
struct Pushed {
  std::string jsonText;
};
using Event = std::variant<Delivery, Pushed, std::function<void()>>;

class EventQueue {
 public:
  void post(Event event);
  // The next event, or nothing after `timeout`.
  std::optional<Event> next(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> events_;
};

// A host without a window: the main thread is the UI thread, window commands do nothing that
// can be seen, and the file dialog answers the file named by LUMARO_PICK_SUBTITLE_FILE.
class CliHost final : public platform::Host, public bridge::PageChannel {
 public:
  CliHost(EventQueue& queue, std::optional<std::string> pickedFile, std::filesystem::path home)
      : queue_(queue), pickedFile_(std::move(pickedFile)), home_(std::move(home)) {}

  void bind(const std::string&, Binding) override {}
  void showPage(const std::string&) override {}
  void eval(const std::string&) override {}
  void serveFiles(const std::string&, FileResolver) override {}  // no page asks for files
  void dispatch(std::function<void()> work) override { queue_.post(std::move(work)); }
  int run() override { return 0; }

  void beginDrag() override {}
  void minimize() override {}
  bool toggleMaximize() override { return maximized_ = !maximized_; }
  bool isMaximized() override { return maximized_; }
  void close() override {}
  void setFullscreen(bool) override {}
  void openExternal(const std::string&) override {}
  std::optional<std::filesystem::path> pickFile(const std::string&,
                                                const std::vector<platform::FileFilter>&) override;
  void showError(const std::string& title, const std::string& text) override;
  std::vector<std::string> drives() override { return platform::userDrives(home_); }

  void deliver(std::string requestId, std::string jsonText) override {
    queue_.post(Delivery{std::move(requestId), std::move(jsonText)});
  }
  void push(std::string jsonText) override { queue_.post(Pushed{std::move(jsonText)}); }
  // A notice repeats what the log already says on standard error.
  // A notice goes to standard error; a failed save is remembered for the exit code.
  void notify(std::string jsonText) override;
  bool takeSaveFailure() { return saveFailed_.exchange(false); }

 private:
  EventQueue& queue_;
  std::optional<std::string> pickedFile_;
  std::filesystem::path home_;
  bool maximized_ = false;
  std::atomic<bool> saveFailed_ = false;
};

}  // namespace lumaro::cli
