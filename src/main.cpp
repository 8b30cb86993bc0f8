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

// The web view's own data (storage) and cache: "Lumaro" under $XDG_DATA_HOME and
// $XDG_CACHE_HOME, else under ~/.local/share and ~/.cache, else beside the working folder.
std::filesystem::path webFolder(const app::AppContext& app, const char* variable,
                                const char* underHome) {
  const base::EnvLookup env = [&app](const char* name) { return app.env(name); };
  std::filesystem::path folder = base::xdgBaseFolder(env, variable, app.home(), underHome);
  return folder.empty() ? std::filesystem::path("Lumaro") : folder / "Lumaro";
}

// On the first start, the user gets a commented file to set the site addresses in.
void offerSiteAddressFile(app::AppContext& app) {
  if (app.siteAddressFile().empty()) return;
  auto written = base::writeSiteAddressTemplate(app.siteAddressFile());
  if (!written) {
    app.logMsg("Site addresses: " + written.error().message);
  } else if (*written) {
    std::string note = "Site addresses: wrote a template to fill in at ";
    note += app.siteAddressFile().string();
    app.logMsg(note);
  }
}

}  // namespace

int main() {
  [[maybe_unused]] const auto started = std::chrono::steady_clock::now();

  app::AppContext app(app::AppOptions::fromProcess());
  app.loadStores();
  offerSiteAddressFile(app);

  const std::filesystem::path dataFolder = webFolder(app, "XDG_DATA_HOME", ".local/share");
  const std::filesystem::path cacheFolder = webFolder(app, "XDG_CACHE_HOME", ".cache");
  std::error_code ignored;  // window creation decides whether the folders matter
  std::filesystem::create_directories(dataFolder, ignored);
  std::filesystem::create_directories(cacheFolder, ignored);

  if (!gtk::openDisplay()) {
    std::fprintf(stderr, "%s\n", kNoDisplay);
    return 1;
  }
  gtk::WindowOptions options;
  options.title = kTitle;
  options.dataFolder = dataFolder;
  options.cacheFolder = cacheFolder;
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
    // A task that does not stop in time would hold the process open: end without it, once
    // every save already queued is on disk.
    app.writers().flush();
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  return exitCode;
}
