#include "platform/gtk/test_hook.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "core/base/files.h"
#include "core/json/json.h"
#include "test-site/test_site.h"

namespace lumaro::platform::gtk {

namespace {

using Reply = std::expected<std::string, std::string>;

std::string asJSONString(const std::string& text) {
  return toJSON(Json(text));
}

Reply geometry(GtkHost& host) {
  GtkWindow* window = host.window();
  if (window == nullptr) return std::unexpected(std::string("no window"));
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
  Json answer = {{"x", frame.x},
                 {"y", frame.y},
                 {"width", frame.width},
                 {"height", frame.height},
                 {"maximized", host.isMaximized()},
                 {"fullscreen", host.isFullscreen()},
                 {"moveArmed", host.moveArmed()},
                 {"iconified", (gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window))) &
                                GDK_WINDOW_STATE_ICONIFIED) != 0}};
  return toJSON(answer);
}

Reply snapshot(GtkHost& host, const std::string& path) {
  GtkWindow* window = host.window();
  if (window == nullptr) return std::unexpected(std::string("no window"));
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow),
                                                 gdk_window_get_height(gdkWindow));
  if (pixels == nullptr) return std::unexpected(std::string("the window could not be read"));
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixels, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixels);
  if (!saved) {
    std::string message = error != nullptr ? error->message : "not saved";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(message);
  }
  return asJSONString("ok");
}

// How many pixels of the rectangle (x, y, w, h) differ between two pictures of the window by
// more than `threshold` in some colour channel: {"differing": n, "total": m}.
Reply differingPixels(const std::string& first, const std::string& second, int x, int y, int w,
                      int h, int threshold) {
  GdkPixbuf* a = gdk_pixbuf_new_from_file(first.c_str(), nullptr);
  GdkPixbuf* b = gdk_pixbuf_new_from_file(second.c_str(), nullptr);
  auto release = [&] {
    if (a != nullptr) g_object_unref(a);
    if (b != nullptr) g_object_unref(b);
  };
  if (a == nullptr || b == nullptr) {
    release();
    return std::unexpected(std::string("a picture could not be read"));
  }
  int width = std::min(gdk_pixbuf_get_width(a), gdk_pixbuf_get_width(b));
  int height = std::min(gdk_pixbuf_get_height(a), gdk_pixbuf_get_height(b));
  int left = std::clamp(x, 0, width), top = std::clamp(y, 0, height);
  int right = std::clamp(x + w, left, width), bottom = std::clamp(y + h, top, height);
  long differing = 0;
  long total = 0;
  for (int row = top; row < bottom; ++row) {
    const guchar* pa = gdk_pixbuf_read_pixels(a) + row * gdk_pixbuf_get_rowstride(a);
    const guchar* pb = gdk_pixbuf_read_pixels(b) + row * gdk_pixbuf_get_rowstride(b);
    int na = gdk_pixbuf_get_n_channels(a), nb = gdk_pixbuf_get_n_channels(b);
    for (int col = left; col < right; ++col) {
      ++total;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(pa[col * na + c]) - int(pb[col * nb + c])) > threshold) {
          ++differing;
          break;
        }
      }
    }
  }
  release();
  return toJSON(Json{{"differing", differing}, {"total", total}});
}

// The red, green and blue levels of every pixel of a window region, row by row, so a test can
// compare what the window really drew in two states.
Reply pixels(GtkHost& host, int x, int y, int width, int height) {
  GtkWindow* window = host.window();
  if (window == nullptr) return std::unexpected(std::string("no window"));
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  if (width <= 0 || height <= 0 || width > 2000 || height > 400 || x < 0 || y < 0 ||
      x + width > gdk_window_get_width(gdkWindow) ||
      y + height > gdk_window_get_height(gdkWindow)) {
    return std::unexpected(std::string("the region is not inside the window"));
  }
  GdkPixbuf* region = gdk_pixbuf_get_from_window(gdkWindow, x, y, width, height);
  if (region == nullptr) return std::unexpected(std::string("the window could not be read"));
  const guchar* data = gdk_pixbuf_read_pixels(region);
  const int stride = gdk_pixbuf_get_rowstride(region);
  const int channels = gdk_pixbuf_get_n_channels(region);
  Json rgb = Json::array();
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const guchar* p = data + row * stride + column * channels;
      rgb.push_back(p[0]);
      rgb.push_back(p[1]);
      rgb.push_back(p[2]);
    }
  }
  g_object_unref(region);
  return toJSON(Json{{"width", width}, {"height", height}, {"rgb", std::move(rgb)}});
}

// Real pointer input through the X server, so the window manager sees it as a user would.
Reply pointer(const std::string& action, int x, int y, int button) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  if (action == "move") {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  } else if (action == "press" || action == "release") {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), action == "press", CurrentTime);
  } else {
    return std::unexpected("unknown pointer action " + action);
  }
  XSync(display, False);
  return asJSONString("ok");
}

// A path below the home folder from a relative one without ".." parts; nothing otherwise.
std::optional<std::filesystem::path> underHome(const std::filesystem::path& home,
                                               const std::string& relative) {
  std::filesystem::path rel(relative);
  if (home.empty() || rel.is_absolute() || rel.has_root_name()) return std::nullopt;
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  return home / rel;
}

// The text of a file below the home folder, or null when there is none.
Reply readHomeFile(const std::filesystem::path& home, const std::string& relative) {
  auto path = underHome(home, relative);
  if (!path) return std::unexpected(std::string("not a path below the home folder"));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return std::string("null");
  if (std::filesystem::file_size(*path, ec) > (8u << 20))
    return std::unexpected(std::string("file too large"));
  auto text = base::readWholeFile(*path);
  return text ? asJSONString(*text) : std::string("null");
}

// Every file below a folder under the home folder, with its size, paths relative to the home
// folder, sorted; an empty list when the folder is missing.
Reply listHomeFiles(const std::filesystem::path& home, const std::string& relative) {
  auto path = underHome(home, relative);
  if (!path) return std::unexpected(std::string("not a path below the home folder"));
  std::vector<std::pair<std::string, std::uintmax_t>> files;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(*path, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    files.emplace_back(std::filesystem::relative(it->path(), home, ec).string(), it->file_size(ec));
    if (files.size() >= 1000) break;
  }
  std::sort(files.begin(), files.end());
  Json answer = Json::array();
  for (const auto& [name, size] : files)
    answer.push_back({{"path", name}, {"size", size}});
  return toJSON(answer);
}

// What the stand-ins for the file dialog and the default application were asked, and the
// answers a test queued for the dialog.
struct StandInRecord {
  std::mutex mutex;
  std::deque<std::optional<std::filesystem::path>> dialogAnswers;
  std::vector<std::string> dialogTitles;
  std::vector<std::string> opened;
};

// A page of a site other than ours, for the tests that the window never shows one. Loaded
// anyway, it would find out what of the native side reaches it and report that to its site;
// handed the test hook as well, it fails the run at once.
constexpr const char* kOutsidePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>outside</title></head><body><p>outside</p><script>
(() => {
  const names = Object.getOwnPropertyNames(window).filter((n) => /^(vex|__lumaro)/.test(n));
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.lumaro;
  const report = (what) => {
    new Image().src = '/report?' + encodeURIComponent(JSON.stringify(what));
  };
  const seen = { names, handler: !!handler };
  if (typeof window.__lumaroTest === 'function') {
    __lumaroTest('log', 'not ok - an outside page reaches the native calls: ' + names.join(' '));
    __lumaroTest('finish', 1);
  }
  if (!handler) return report(seen);
  handler.postMessage({ name: 'vexInit', args: '[]' }).then(
      (answer) => report({ ...seen, answered: String(answer).slice(0, 300) }),
      (err) => report({ ...seen, refused: String(err && err.message) }));
})();
</script></body></html>
)";

// The outside site on loopback: the page above, a script and a picture. Every request is kept,
// so a test can tell what the window asked for.
std::unique_ptr<test::TestSite> startOutsideSite() {
  auto site = std::make_unique<test::TestSite>();
  site->page("/outside.html", kOutsidePage);
  site->reply("/report", test::SiteReply::text("ok"));
  site->reply("/remote.js",
              test::SiteReply::text("window.__remoteScriptRan = true;", "text/javascript"));
  site->reply("/picture.svg",
              test::SiteReply::text("<svg xmlns='http://www.w3.org/2000/svg' width='40' "
                                    "height='30'><rect width='40' height='30' fill='#2a6'/></svg>",
                                    "image/svg+xml"));
  return site;
}

// A small window away from the main one that offers `uri` as a dragged link (or file, for a
// file address): a test drags it onto the page with the pointer, as a user would from another
// program. The window goes away when the drag ends.
Reply dragSource(const std::string& uri, int x, int y) {
  if (uri.empty()) return std::unexpected(std::string("nothing to drag"));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_window_set_default_size(GTK_WINDOW(window), 80, 40);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(
      box, GDK_BUTTON1_MASK, nullptr, 0,
      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  gtk_drag_source_add_uri_targets(box);
  gtk_drag_source_add_text_targets(box);
  auto onDataGet =
      +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer held) {
        auto* offered = static_cast<std::string*>(held);
        gchar* uris[] = {offered->data(), nullptr};
        if (!gtk_selection_data_set_uris(data, uris)) {
          gtk_selection_data_set_text(data, offered->c_str(), -1);
        }
      };
  g_signal_connect_data(
      box, "drag-data-get", G_CALLBACK(onDataGet), new std::string(uri),
      [](gpointer held, GClosure*) { delete static_cast<std::string*>(held); }, GConnectFlags{});
  auto onDragEnd = +[](GtkWidget* widget, GdkDragContext*, gpointer) {
    gtk_widget_destroy(gtk_widget_get_toplevel(widget));
  };
  g_signal_connect(box, "drag-end", G_CALLBACK(onDragEnd), nullptr);
  gtk_widget_show_all(window);
  return asJSONString("ok");
}

// Sleeps for `duration` or until stop is requested, whichever comes first.
void sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, duration, [] { return false; });
}

// The colour of the window's first frame, read right after the toolkit drew it and long before
// the page can have painted: what a user sees first.
struct FirstFrame {
  GtkWidget* window = nullptr;  // lives as long as the host, which outlives the hook's calls
  gulong drawHandler = 0;
  std::optional<std::array<int, 3>> rgb;

  static gboolean onDraw(GtkWidget* window, cairo_t*, gpointer data) {
    auto* self = static_cast<FirstFrame*>(data);
    g_signal_handler_disconnect(window, self->drawHandler);
    // The frame reaches the server once this draw returns; read it on the next turn.
    g_idle_add_full(G_PRIORITY_HIGH, &FirstFrame::read, self, nullptr);
    return FALSE;
  }

  static gboolean read(gpointer data) {
    auto* self = static_cast<FirstFrame*>(data);
    GdkWindow* gdkWindow = gtk_widget_get_window(self->window);
    if (gdkWindow == nullptr) return G_SOURCE_REMOVE;
    // A quarter across and half down: clear of the centre, where the page puts its spinner.
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdkWindow, gdk_window_get_width(gdkWindow) / 4,
                                                  gdk_window_get_height(gdkWindow) / 2, 1, 1);
    if (pixel != nullptr) {
      const guchar* p = gdk_pixbuf_read_pixels(pixel);
      self->rgb = std::array<int, 3>{p[0], p[1], p[2]};
      g_object_unref(pixel);
    }
    return G_SOURCE_REMOVE;
  }
};

}  // namespace

void installTestHook(GtkHost& host, bridge::CallEnv env,
                     std::chrono::steady_clock::time_point started) {
  auto scriptList = env.app.env("LUMARO_TEST_SCRIPT");
  if (!scriptList) return;

  auto firstFrame = std::make_shared<FirstFrame>();
  firstFrame->window = GTK_WIDGET(host.window());
  firstFrame->drawHandler = g_signal_connect_after(
      host.window(), "draw", G_CALLBACK(&FirstFrame::onDraw), firstFrame.get());

  std::string scripts;
  std::stringstream names(*scriptList);
  for (std::string name; std::getline(names, name, ':');) {
    if (name.empty()) continue;
    auto text = base::readWholeFile(name);
    if (!text) {
      std::fprintf(stderr, "lumaro-test: cannot read %s\n", name.c_str());
      continue;
    }
    scripts += *text + "\n";
  }

  // The file dialog answers what the test queued (a cancel when nothing is queued); addresses
  // and files to open are only written down.
  auto standIns = std::make_shared<StandInRecord>();
  // Made on first use by a test; only the UI thread touches it.
  auto outsideSite = std::make_shared<std::unique_ptr<test::TestSite>>();
  host.setFileDialogStandIn([standIns](const std::string& title) {
    std::lock_guard lock(standIns->mutex);
    standIns->dialogTitles.push_back(title);
    if (standIns->dialogAnswers.empty()) return std::optional<std::filesystem::path>();
    auto answer = standIns->dialogAnswers.front();
    standIns->dialogAnswers.pop_front();
    return answer;
  });
  host.setOpenExternalStandIn([standIns](const std::string& what) {
    std::lock_guard lock(standIns->mutex);
    standIns->opened.push_back(what);
  });

  host.bind(
      "__lumaroTest",
      [&host, env, started, standIns, firstFrame,
       outsideSite](std::string_view argsJSON) mutable -> Reply {
        auto args = parseJSON(argsJSON);
        if (!args || !args->is_array() || args->empty() || !(*args)[0].is_string()) {
          return std::unexpected(std::string("__lumaroTest(command, ...)"));
        }
        const Json& a = *args;
        const std::string command = a[0].get<std::string>();
        auto text = [&a](std::size_t i) {
          return i < a.size() && a[i].is_string() ? a[i].get<std::string>() : std::string();
        };
        auto number = [&a](std::size_t i) {
          return i < a.size() && a[i].is_number() ? a[i].get<long long>() : 0LL;
        };

        if (command == "firstScript") {
          auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - started);
          std::printf("lumaro-test: start-up to the page's first script: %lld ms\n",
                      static_cast<long long>(elapsed.count()));
          std::fflush(stdout);
          return asJSONString("ok");
        }
        if (command == "log") {
          std::printf("lumaro-test: %s\n", text(1).c_str());
          std::fflush(stdout);
          return asJSONString("ok");
        }
        if (command == "echo") return asJSONString(text(1));  // a synchronous round trip
        if (command == "env") {
          auto value = env.app.env(text(1).c_str());
          return value ? asJSONString(*value) : std::string("null");
        }
        if (command == "finish") {
          host.quit(static_cast<int>(number(1)));
          return asJSONString("ok");
        }
        if (command == "firstFrame") {
          if (!firstFrame->rgb) return std::unexpected(std::string("no frame drawn yet"));
          return toJSON(Json{{"rgb", *firstFrame->rgb}});
        }
        if (command == "snapshot") return snapshot(host, text(1));
        if (command == "geometry") return geometry(host);
        if (command == "differingPixels") {
          auto whole = [&](std::size_t i) { return static_cast<int>(number(i)); };
          return differingPixels(text(1), text(2), whole(3), whole(4), whole(5), whole(6),
                                 whole(7));
        }
        if (command == "pixels") {
          return pixels(host, static_cast<int>(number(1)), static_cast<int>(number(2)),
                        static_cast<int>(number(3)), static_cast<int>(number(4)));
        }
        if (command == "pointer") {
          return pointer(text(1), static_cast<int>(number(2)), static_cast<int>(number(3)),
                         static_cast<int>(number(4)));
        }
        if (command == "readHomeFile") return readHomeFile(env.app.home(), text(1));
        if (command == "listHomeFiles") return listHomeFiles(env.app.home(), text(1));
        if (command == "answerFileDialog") {
          // The next file dialog picks this file; null cancels it.
          std::lock_guard lock(standIns->mutex);
          if (a.size() > 1 && a[1].is_string()) {
            standIns->dialogAnswers.emplace_back(text(1));
          } else {
            standIns->dialogAnswers.emplace_back(std::nullopt);
          }
          return asJSONString("ok");
        }
        if (command == "fileDialogs" || command == "opened") {
          std::lock_guard lock(standIns->mutex);
          return toJSON(Json(command == "opened" ? standIns->opened : standIns->dialogTitles));
        }
        if (command == "outsideSite") {
          if (!*outsideSite) *outsideSite = startOutsideSite();
          return asJSONString((*outsideSite)->baseURL());
        }
        if (command == "outsideRequests") {
          // Each request the outside site saw, as its path and query.
          Json seen = Json::array();
          if (*outsideSite) {
            for (const test::SiteRequest& request : (*outsideSite)->requests()) {
              seen.push_back(request.query.empty() ? request.path
                                                   : request.path + "?" + request.query);
            }
          }
          return toJSON(seen);
        }
        if (command == "dragSource") {
          return dragSource(text(1), static_cast<int>(number(2)), static_cast<int>(number(3)));
        }
        if (command == "deliverLater") {
          // A test-only asynchronous call: answers "ok" now and delivers the given JSON text
          // through the real delivery path after the given delay.
          auto delay = std::chrono::milliseconds(number(3));
          bridge::Answer answer =
              bridge::deliverLater(env, text(1), [json = text(2), delay](std::stop_token stop) {
                sleepUnlessStopped(delay, stop);
                return json;
              });
          return bridge::encodeAnswer(answer);
        }
        if (command == "longTask") {
          // A task that runs for a minute; with the flag false it ignores stop requests.
          bool honoursStop = a.size() > 1 && a[1].is_boolean() && a[1].get<bool>();
          env.app.tasks().spawn([honoursStop](std::stop_token stop) {
            if (honoursStop) {
              sleepUnlessStopped(std::chrono::minutes(1), stop);
            } else {
              std::this_thread::sleep_for(std::chrono::minutes(1));
            }
          });
          return asJSONString("ok");
        }
        return std::unexpected("unknown test command " + command);
      });

  // Also keeps the theme the body had when the parser made it, before any page script ran.
  host.addStartScript(
      "__lumaroTest('firstScript');\n"
      "new MutationObserver((changes, observer) => {\n"
      "  if (!document.body) return;\n"
      "  window.__lumaroFirstBodyTheme = document.body.getAttribute('data-theme');\n"
      "  observer.disconnect();\n"
      "}).observe(document, { childList: true, subtree: true });");
  host.onPageLoaded([&host, scripts] { host.eval(scripts); });
}

}  // namespace lumaro::platform::gtk
