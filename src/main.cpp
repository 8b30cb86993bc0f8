// lumaro: the desktop program. One window whose web view shows the embedded page; the page
// reaches the core only through the named calls of the bridge table.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bridge/bridge.h"
#include "bridge/start_page.h"
#include "core/app/app_context.h"
#include "page/embedded_page.h"
#include "platform/gtk/gtk_host.h"
#include "platform/linux/graphics.h"
#ifdef LUMARO_TEST_HOOKS
#include "platform/gtk/test_hook.h"
#endif

namespace {

using namespace lumaro;
namespace gtk = platform::gtk;

constexpr const char* kTitle = "Lumaro";
constexpr const char* kStartFailure =
    "Failed to create the app window.\n\n"
    "The WebKitGTK runtime is required.\n"
    "Install the package libwebkit2gtk-4.1-0 (sudo apt install libwebkit2gtk-4.1-0), or get it "
    "from:\n"
    "https://webkitgtk.org/";

// Without a display there is no window to show anything in; the message goes to standard error.
constexpr const char* kNoDisplay =
    "Lumaro could not open a display.\n\n"
    "It needs a graphical session: start it from the desktop, or check that DISPLAY (X11) or "
    "WAYLAND_DISPLAY (Wayland) names a running display server. Without a screen, run it under "
    "xvfb-run.";

// How long closing waits for running tasks to notice their stop request before the process
// ends without them.
constexpr auto kStopGrace = std::chrono::seconds(3);

// The web view's own data: "Lumaro" under $XDG_DATA_HOME, else under ~/.local/share, else
// beside the working folder.
std::filesystem::path webDataFolder(const app::AppContext& app) {
  if (auto xdg = app.env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    return std::filesystem::path(*xdg) / "Lumaro";
  }
  if (!app.home().empty()) return app.home() / ".local" / "share" / "Lumaro";
  return "Lumaro";
}

}  // namespace

int main() {
  [[maybe_unused]] const auto started = std::chrono::steady_clock::now();

  app::AppContext app(app::AppOptions::fromProcess());
  app.loadStores();

  const std::filesystem::path dataFolder = webDataFolder(app);
  std::error_code ignored;  // window creation decides whether the folder matters
  std::filesystem::create_directories(dataFolder, ignored);

  if (!gtk::openDisplay()) {
    std::fprintf(stderr, "%s\n", kNoDisplay);
    return 1;
  }
  gtk::WindowOptions options;
  options.title = kTitle;
  options.dataFolder = dataFolder;
  options.home = app.home();
  options.hardwareAcceleration = platform::hasRenderingDevice();
  const bridge::StartPage start = bridge::startPage(
      page::embeddedPage(),
      app.store().with([](const store::StoreState& state) { return state.config; }));
  options.background = start.background;
  options.log = [&app](std::string_view text) { app.logMsg(text); };
#ifdef LUMARO_TEST_HOOKS
  options.consoleToStdout = true;
#endif
  auto created = gtk::GtkHost::create(options);
  if (!created) {
    gtk::showErrorMessage(kTitle, kStartFailure);
    return 1;
  }
  gtk::GtkHost& host = **created;

  bridge::ScriptPageChannel page(host);
  bridge::Bridge bridge(app, host, page);
  bridge.bindAll();
#ifdef LUMARO_TEST_HOOKS
  platform::gtk::installTestHook(host, bridge.env(), started);
#endif
  host.showPage(start.html);
  int exitCode = host.run();
  if (host.failedToStart()) {
    gtk::showErrorMessage(kTitle, kStartFailure);
    exitCode = 1;
  }

  // Downloads and reads stop with the window; their tasks check the stop request promptly.
  app.tasks().stopAll();
  if (!app.tasks().waitIdleFor(kStopGrace)) {
    // A task that does not stop in time would hold the process open: end without it.
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  return exitCode;
}
