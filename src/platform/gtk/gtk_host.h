#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "platform/host.h"

typedef struct _GtkWindow GtkWindow;

namespace lumaro::platform::gtk {

struct WindowOptions {
  std::string title = "Lumaro";
  int width = 1380;
  int height = 920;
  // The web view's own storage (local storage, databases) and its caches; created if missing.
  std::filesystem::path dataFolder;
  std::filesystem::path cacheFolder;
  // The page is handed over as a string but lives under this address, so it has a real origin.
  std::string baseUri = "app://lumaro/";
  // Page console messages on standard output (test builds).
  bool consoleToStdout = false;
  // The user's home folder: the first download drive.
  std::filesystem::path home;
  // What the window shows before the page has painted (a CSS colour such as "#0a1f2e"), so the
  // first frame already has the page's background; empty leaves the toolkit's own.
  std::string background;
  // Whether the web view composites on the graphics device; off where the machine has none,
  // since drawing layers in software costs the start-up and every repaint.
  bool hardwareAcceleration = true;
  // Where the window reports what it refused (the program's log); standard error when unset.
  std::function<void(std::string_view)> log;
};

// Connects to the display; false when there is none. Must come before anything else here.
bool openDisplay();

// A modal error message; standard error when there is no display.
void showErrorMessage(const std::string& title, const std::string& text);

// The desktop window: a frameless GTK 3 window holding one WebKitGTK view.
class GtkHost final : public Host {
 public:
  static Result<std::unique_ptr<GtkHost>> create(const WindowOptions& options);
  ~GtkHost() override;

  void bind(const std::string& name, Binding binding) override;
  void showPage(const std::string& html) override;
  void eval(const std::string& script) override;
  void serveFiles(const std::string& prefix, FileResolver resolve) override;
  void dispatch(std::function<void()> work) override;
  // Answers 0 after a normal close, or the code given to `quit`; 1 when the web process could
  // not even show the page (see `failedToStart`).
  int run() override;

  void beginDrag() override;
  void minimize() override;
  bool toggleMaximize() override;
  bool isMaximized() override;
  void close() override;
  void setFullscreen(bool on) override;

  void openExternal(const std::string& pathOrAddress) override;
  std::optional<std::filesystem::path> pickFile(const std::string& title,
                                                const std::vector<FileFilter>& filters) override;
  void showError(const std::string& title, const std::string& text) override;
  std::vector<std::string> drives() override;

  // True when the web process ended before the page was shown.
  bool failedToStart() const;

  // Test support: a script run at document start ahead of the page's own (before showPage),
  // work run once the page has loaded, closing with a chosen exit code, and the window.
  void addStartScript(const std::string& script);
  void onPageLoaded(std::function<void()> work);
  void quit(int exitCode);
  GtkWindow* window() const;
  bool isFullscreen() const;
  bool moveArmed() const;  // a page-asked move waits for the pointer to move
  // Stand-ins for the file dialog and the user's default application, so a test answers the
  // dialog itself and nothing outside the test is started. Set before `run`; the dialog stand-in
  // is called on the asking task, the other on the UI thread.
  using FileDialogStandIn =
      std::function<std::optional<std::filesystem::path>(const std::string& title)>;
  void setFileDialogStandIn(FileDialogStandIn standIn);
  void setOpenExternalStandIn(std::function<void(const std::string&)> standIn);

  struct Impl;

 private:
  explicit GtkHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumaro::platform::gtk
