#include "platform/gtk/gtk_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/json/json.h"
#include "platform/gtk/embedded_scripts.h"
#include "platform/linux/drives.h"

namespace lumaro::platform::gtk {

namespace {

// The page's calls all travel over this one script message channel.
constexpr const char* kChannel = "lumaro";
// Thickness of the resize edges inside the frameless window; the top band's corners are twice
// as wide, so the corners are easy to hit.
constexpr int kFrameBorder = 6;

// The icon installed in the hicolor theme under the program's desktop id; every window of the
// program (the main window and its dialogs) shows it.
constexpr const char* kIconName = "app.lumaro.Lumaro";

using Work = std::function<void()>;

struct ButtonPress {
  guint button = 0;
  double xRoot = 0;
  double yRoot = 0;
  guint32 time = GDK_CURRENT_TIME;
  bool held = false;  // not yet released
};

struct SavedWindow {
  bool wasMaximized = false;
  bool restorePending = false;  // full screen was left; put the window back once it has
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

std::string takeString(JSCValue* object, const char* property) {
  std::string text;
  JSCValue* value = jsc_value_object_get_property(object, property);
  if (value != nullptr && jsc_value_is_string(value)) {
    gchar* raw = jsc_value_to_string(value);
    if (raw != nullptr) text = raw;
    g_free(raw);
  }
  if (value != nullptr) g_object_unref(value);
  return text;
}

}  // namespace

struct GtkHost::Impl {
  std::thread::id uiThread = std::this_thread::get_id();
  WindowOptions options;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebContext* context = nullptr;

  std::map<std::string, Binding, std::less<>> bindings;
  std::vector<std::string> boundNames;
  std::vector<std::string> startScripts;
  std::string_view bindingsScript;  // bindings.js: a function of the channel name and bound names
  std::vector<Work> loadedWork;
  // Address prefixes under the page's own address whose files are served, and who names them.
  std::vector<std::pair<std::string, FileResolver>> servedFolders;

  std::mutex dispatchMutex;
  bool closed = false;  // under dispatchMutex: the window is gone, queued work is dropped

  ButtonPress lastPress;
  // A move asked for by the page starts only once the pointer has really moved, so a click or
  // a double-click on the drag strip still reaches the page whole.
  bool movePending = false;
  bool maximized = false;
  bool fullscreen = false;  // the state the window reports
  bool fullscreenWanted = false;
  SavedWindow saved;
  bool edgeCursorShown = false;

  // What was refused is reported once per kind, so a page that keeps trying cannot flood the log.
  bool navigationRefusalLogged = false;
  bool newWindowRefusalLogged = false;
  bool callRefusalLogged = false;

  bool pageShown = false;
  bool startFailed = false;
  int exitCode = 0;

  FileDialogStandIn fileDialogStandIn;                  // test builds only
  std::function<void(const std::string&)> openStandIn;  // test builds only

  bool onUiThread() const { return std::this_thread::get_id() == uiThread; }

  // Our page's own address, with or without a fragment: the only document the view may show.
  bool isOwnPage(const char* uri) const {
    if (uri == nullptr) return false;
    std::string_view address(uri);
    address = address.substr(0, address.find('#'));
    return address == options.baseUri;
  }

  void logOnce(bool& logged, std::string_view message) {
    if (logged) return;
    logged = true;
    if (options.log) {
      options.log(message);
    } else {
      std::fprintf(stderr, "lumaro: %.*s\n", static_cast<int>(message.size()), message.data());
    }
  }

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (window != nullptr) gtk_widget_destroy(window);
    if (content != nullptr) g_object_unref(content);
    if (context != nullptr) g_object_unref(context);
  }

  // Which resize edge lies under a point of the window, if any. A maximised or full-screen
  // window has no edges: the whole area belongs to the page.
  std::optional<GdkWindowEdge> edgeAt(double x, double y) const {
    if (window == nullptr || maximized || fullscreen) return std::nullopt;
    int width = gtk_widget_get_allocated_width(window);
    int height = gtk_widget_get_allocated_height(window);
    const int d = kFrameBorder;
    if (y < d) {
      if (x < 2 * d) return GDK_WINDOW_EDGE_NORTH_WEST;
      if (x >= width - 2 * d) return GDK_WINDOW_EDGE_NORTH_EAST;
      return GDK_WINDOW_EDGE_NORTH;
    }
    if (y >= height - d) {
      if (x < 2 * d) return GDK_WINDOW_EDGE_SOUTH_WEST;
      if (x >= width - 2 * d) return GDK_WINDOW_EDGE_SOUTH_EAST;
      return GDK_WINDOW_EDGE_SOUTH;
    }
    if (x < d) return GDK_WINDOW_EDGE_WEST;
    if (x >= width - d) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
  }

  // The pointer position of an event in the toplevel window's coordinates.
  std::pair<double, double> windowPoint(double xRoot, double yRoot) const {
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    return {xRoot - originX, yRoot - originY};
  }

  std::optional<std::filesystem::path> runFileDialog(const std::string& title,
                                                     const std::vector<FileFilter>& filters) {
    if (window == nullptr) return std::nullopt;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    for (const FileFilter& filter : filters) {
      GtkFileFilter* gtkFilter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
      for (const std::string& pattern : filter.patterns) {
        gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtkFilter);  // takes the filter
    }
    std::optional<std::filesystem::path> picked;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (name != nullptr) picked = std::filesystem::path(name);
      g_free(name);
    }
    g_object_unref(dialog);
    return picked;
  }

  // --- signal handlers -------------------------------------------------------------------

  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The channel is visible to whatever document the view holds; only our page is answered.
    // Navigation never leaves it, so this holds unless that lock is ever broken.
    if (self->view == nullptr || !self->isOwnPage(webkit_web_view_get_uri(self->view))) {
      self->logOnce(self->callRefusalLogged,
                    "Native call refused: the window is not showing the page");
      webkit_script_message_reply_return_error_message(reply, "refused");
      return TRUE;
    }
    if (!jsc_value_is_object(message)) {
      webkit_script_message_reply_return_error_message(reply, "malformed call");
      return TRUE;
    }
    std::string name = takeString(message, "name");
    std::string args = takeString(message, "args");
    auto it = self->bindings.find(name);
    if (it == self->bindings.end()) {
      webkit_script_message_reply_return_error_message(reply, ("unknown call " + name).c_str());
      return TRUE;
    }
    auto answer = it->second(args);
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
      return TRUE;
    }
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer->c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
  }

  // The view shows our page and nothing else: every navigation to another address (a script,
  // a link, a dropped link or file, a form) and every new window is refused. Addresses the
  // page means to open go to the desktop through vexOpenURL instead.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      self->logOnce(self->newWindowRefusalLogged, "New window refused");
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (self->isOwnPage(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
      self->logOnce(self->navigationRefusalLogged, "Navigation away from the page refused");
    }
    return TRUE;
  }

  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->lastPress = {event->button, event->x_root, event->y_root, event->time, true};
    self->movePending = false;
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    auto [x, y] = self->windowPoint(event->x_root, event->y_root);
    if (auto edge = self->edgeAt(x, y)) {
      gtk_window_begin_resize_drag(GTK_WINDOW(self->window), *edge, event->button,
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
      return TRUE;  // the edge belongs to the frame, not to the page
    }
    return FALSE;
  }

  static gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event->button == self->lastPress.button) self->lastPress.held = false;
    self->movePending = false;
    return FALSE;
  }

  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->movePending && self->window != nullptr) {
      int threshold = 4;
      g_object_get(gtk_widget_get_settings(self->window), "gtk-dnd-drag-threshold", &threshold,
                   nullptr);
      const ButtonPress& press = self->lastPress;
      if (std::abs(event->x_root - press.xRoot) > threshold ||
          std::abs(event->y_root - press.yRoot) > threshold) {
        self->movePending = false;
        self->lastPress.held = false;  // the window manager has the button from here on
        gtk_window_begin_move_drag(GTK_WINDOW(self->window), static_cast<gint>(press.button),
                                   static_cast<gint>(press.xRoot), static_cast<gint>(press.yRoot),
                                   event->time);
        return TRUE;
      }
    }
    auto [x, y] = self->windowPoint(event->x_root, event->y_root);
    auto edge = self->edgeAt(x, y);
    if (!edge) {
      if (self->edgeCursorShown) {
        gdk_window_set_cursor(event->window, nullptr);
        self->edgeCursorShown = false;
      }
      return FALSE;
    }
    static const std::map<GdkWindowEdge, const char*> cursorNames = {
        {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"}, {GDK_WINDOW_EDGE_NORTH, "n-resize"},
        {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"}, {GDK_WINDOW_EDGE_WEST, "w-resize"},
        {GDK_WINDOW_EDGE_EAST, "e-resize"},        {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
        {GDK_WINDOW_EDGE_SOUTH, "s-resize"},       {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"}};
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(event->window), cursorNames.at(*edge));
    gdk_window_set_cursor(event->window, cursor);
    if (cursor != nullptr) g_object_unref(cursor);
    self->edgeCursorShown = true;
    return TRUE;
  }

  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    SavedWindow& saved = self->saved;
    if (saved.restorePending && !self->fullscreen) {
      // Out of full screen: back to the rectangle or the maximised state it had before.
      saved.restorePending = false;
      GtkWindow* window = GTK_WINDOW(self->window);
      if (saved.wasMaximized) {
        gtk_window_maximize(window);
      } else {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        // Window managers normally put the rectangle back themselves; asking again when they
        // already did would only race with a later maximise.
        if (x != saved.x || y != saved.y) gtk_window_move(window, saved.x, saved.y);
        if (width != saved.width || height != saved.height) {
          gtk_window_resize(window, saved.width, saved.height);
        }
      }
    }
    return FALSE;
  }

  static void onActive(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Keyboard focus stays in the page whenever the window comes to the front.
    if (self->window != nullptr && self->view != nullptr &&
        gtk_window_is_active(GTK_WINDOW(self->window))) {
      gtk_widget_grab_focus(GTK_WIDGET(self->view));
    }
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    {
      std::lock_guard lock(self->dispatchMutex);
      self->closed = true;
    }
    self->window = nullptr;
    self->view = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer) {
    return TRUE;  // the page draws its own menus
  }

  static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // The search box's Paste reads the clipboard; nothing else is granted.
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->pageShown = true;
    std::vector<Work> work;
    work.swap(self->loadedWork);
    for (Work& item : work)
      item();
  }

  static void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::fprintf(stderr, "lumaro: the web process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
    if (!self->pageShown) {
      self->startFailed = true;
      self->exitCode = 1;
      if (self->window != nullptr) gtk_widget_destroy(self->window);
    }
  }

  static void refuseRequest(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // The page itself is handed over as a string; under its address only the files of the served
  // folders are answered, each as its resolver names it. Everything else is refused.
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view address = uri == nullptr ? std::string_view() : std::string_view(uri);
    std::optional<ServedFile> file;
    for (const auto& [prefix, resolve] : self->servedFolders) {
      if (address.starts_with(prefix)) {
        file = resolve(address.substr(prefix.size()));
        break;
      }
    }
    if (!file) {
      refuseRequest(request);
      return;
    }
    GFile* handle = g_file_new_for_path(file->path.c_str());
    GFileInfo* info = g_file_query_info(handle, G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    GFileInputStream* stream = g_file_read(handle, nullptr, nullptr);
    if (info != nullptr && stream != nullptr) {
      // Streamed from the file, so a large picture is never held in memory whole.
      webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), g_file_info_get_size(info),
                                       file->mediaType.c_str());
    } else {
      refuseRequest(request);
    }
    if (stream != nullptr) g_object_unref(stream);
    if (info != nullptr) g_object_unref(info);
    g_object_unref(handle);
  }
};

namespace {

// The window and the web view show `colour` until the page paints over it.
void paintBackground(GtkWidget* window, WebKitWebView* view, const std::string& colour) {
  GdkRGBA rgba;
  if (colour.empty() || !gdk_rgba_parse(&rgba, colour.c_str())) return;
  webkit_web_view_set_background_color(view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  gchar* text = gdk_rgba_to_string(&rgba);
  std::string rule = std::string("window { background-color: ") + text + "; }";
  g_free(text);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

bool openDisplay() {
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

void showErrorMessage(const std::string& title, const std::string& text) {
  if (gdk_display_get_default() == nullptr) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

Result<std::unique_ptr<GtkHost>> GtkHost::create(const WindowOptions& options) {
  if (gdk_display_get_default() == nullptr) return fail("no display");
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  auto bindingsScript = embeddedScript("bindings.js");
  if (!bindingsScript) return fail("the page's bindings script is missing from the build");
  impl->bindingsScript = *bindingsScript;

  std::string dataFolder = options.dataFolder.string();
  std::string cacheFolder = options.cacheFolder.string();
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", dataFolder.c_str(),
                                      "base-cache-directory", cacheFolder.c_str(), nullptr);
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (impl->context == nullptr) return fail("the web view's context could not be created");

  std::string scheme = options.baseUri.substr(0, options.baseUri.find(':'));
  webkit_web_context_register_uri_scheme(impl->context, scheme.c_str(), &Impl::onSchemeRequest,
                                         impl.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  impl->content = webkit_user_content_manager_new();
  g_signal_connect(impl->content,
                   (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(&Impl::onScriptMessage), impl.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(impl->content, kChannel,
                                                                         nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-access-clipboard", TRUE,
      "media-playback-requires-user-gesture", FALSE, "enable-media", TRUE, "enable-mediasource",
      TRUE, "enable-webaudio", TRUE, "enable-write-console-messages-to-stdout",
      options.consoleToStdout ? TRUE : FALSE, nullptr);
  if (!options.hardwareAcceleration) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  GtkWidget* viewWidget = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context, "user-content-manager",
                   impl->content, "settings", settings, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  if (viewWidget == nullptr) return fail("the web view could not be created");
  impl->view = WEBKIT_WEB_VIEW(viewWidget);

  gtk_window_set_default_icon_name(kIconName);
  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, FALSE);
  gtk_container_add(GTK_CONTAINER(impl->window), viewWidget);
  paintBackground(impl->window, impl->view, options.background);

  gtk_widget_add_events(viewWidget,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(viewWidget, "button-press-event", G_CALLBACK(&Impl::onButtonPress), impl.get());
  g_signal_connect(viewWidget, "button-release-event", G_CALLBACK(&Impl::onButtonRelease),
                   impl.get());
  g_signal_connect(viewWidget, "motion-notify-event", G_CALLBACK(&Impl::onMotion), impl.get());
  g_signal_connect(viewWidget, "context-menu", G_CALLBACK(&Impl::onContextMenu), nullptr);
  g_signal_connect(viewWidget, "permission-request", G_CALLBACK(&Impl::onPermission), nullptr);
  g_signal_connect(viewWidget, "load-changed", G_CALLBACK(&Impl::onLoadChanged), impl.get());
  g_signal_connect(viewWidget, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), impl.get());
  // Nothing dropped on the window reaches the view: the engine would otherwise show a dropped
  // link or file in place of the page. The page has no drop targets of its own.
  gtk_drag_dest_unset(viewWidget);
  g_signal_connect(viewWidget, "web-process-terminated", G_CALLBACK(&Impl::onWebProcessGone),
                   impl.get());
  g_signal_connect(impl->window, "window-state-event", G_CALLBACK(&Impl::onWindowState),
                   impl.get());
  g_signal_connect(impl->window, "notify::is-active", G_CALLBACK(&Impl::onActive), impl.get());
  g_signal_connect(impl->window, "destroy", G_CALLBACK(&Impl::onDestroy), impl.get());

  return std::unique_ptr<GtkHost>(new GtkHost(std::move(impl)));
}

GtkHost::GtkHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkHost::~GtkHost() = default;

void GtkHost::bind(const std::string& name, Binding binding) {
  if (!impl_->bindings.contains(name)) impl_->boundNames.push_back(name);
  impl_->bindings.insert_or_assign(name, std::move(binding));
}

void GtkHost::serveFiles(const std::string& prefix, FileResolver resolve) {
  // Only addresses under the page's own: the scheme handler sees no other.
  if (!prefix.starts_with(impl_->options.baseUri) || prefix.size() == impl_->options.baseUri.size())
    return;
  impl_->servedFolders.emplace_back(prefix, std::move(resolve));
}

void GtkHost::addStartScript(const std::string& script) {
  impl_->startScripts.push_back(script);
}

void GtkHost::showPage(const std::string& html) {
  // Each bound name becomes a global function of the page before any page script runs.
  std::string bindings = std::string(impl_->bindingsScript) + "(" + toJSON(Json(kChannel)) + ", " +
                         toJSON(Json(impl_->boundNames)) + ");\n";
  // Injected into our page's top frame alone: the engine matches every document against the
  // allow list, so no other address ever sees the bound names.
  const std::string ownPage = impl_->options.baseUri + "*";
  const gchar* const allowList[] = {ownPage.c_str(), nullptr};
  auto addScript = [this, &allowList](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script(impl_->content, script);
    webkit_user_script_unref(script);
  };
  addScript(bindings);
  for (const std::string& source : impl_->startScripts)
    addScript(source);
  webkit_web_view_load_html(impl_->view, html.c_str(), impl_->options.baseUri.c_str());
  gtk_widget_show_all(impl_->window);
  gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
}

void GtkHost::eval(const std::string& script) {
  if (impl_->view == nullptr) return;
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkHost::dispatch(std::function<void()> work) {
  auto* boxed = new Work(std::move(work));
  std::lock_guard lock(impl_->dispatchMutex);
  if (impl_->closed) {
    delete boxed;
    return;
  }
  // An idle source, never an immediate call: queued work runs in the order it was queued,
  // even when queued from the UI thread itself.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Work*>(data); });
}

int GtkHost::run() {
  if (impl_->window != nullptr) gtk_main();
  {
    std::lock_guard lock(impl_->dispatchMutex);
    impl_->closed = true;
  }
  // Work queued before the window closed still runs (a waiting file pick is answered with
  // nothing); scripts go nowhere now that the view is gone.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return impl_->exitCode;
}

void GtkHost::beginDrag() {
  // Script messages carry no input event: the move starts from the press the view saw last,
  // if that button is still down, as soon as the pointer moves.
  if (impl_->window == nullptr || !impl_->lastPress.held) return;
  impl_->movePending = true;
}

void GtkHost::minimize() {
  if (impl_->window != nullptr) gtk_window_iconify(GTK_WINDOW(impl_->window));
}

bool GtkHost::toggleMaximize() {
  if (impl_->window == nullptr) return false;
  // The window manager reports the new state later; the answer is the state asked for.
  bool wasMaximized = gtk_window_is_maximized(GTK_WINDOW(impl_->window));
  if (wasMaximized) {
    gtk_window_unmaximize(GTK_WINDOW(impl_->window));
  } else {
    gtk_window_maximize(GTK_WINDOW(impl_->window));
  }
  return !wasMaximized;
}

bool GtkHost::isMaximized() {
  return impl_->window != nullptr && gtk_window_is_maximized(GTK_WINDOW(impl_->window));
}

void GtkHost::close() {
  if (impl_->window != nullptr) gtk_window_close(GTK_WINDOW(impl_->window));
}

void GtkHost::setFullscreen(bool on) {
  if (impl_->window == nullptr || on == impl_->fullscreenWanted) return;
  GtkWindow* window = GTK_WINDOW(impl_->window);
  SavedWindow& saved = impl_->saved;
  if (on) {
    // A maximised window keeps its maximised state underneath, so the window manager still
    // knows its normal rectangle; a normal window's rectangle is saved here.
    saved.wasMaximized = gtk_window_is_maximized(window);
    saved.restorePending = false;
    if (!saved.wasMaximized) {
      gtk_window_get_position(window, &saved.x, &saved.y);
      gtk_window_get_size(window, &saved.width, &saved.height);
    }
    gtk_window_fullscreen(window);
  } else {
    // The rectangle or maximised state comes back once the window has left full screen.
    saved.restorePending = true;
    gtk_window_unfullscreen(window);
  }
  impl_->fullscreenWanted = on;
}

void GtkHost::openExternal(const std::string& pathOrAddress) {
  if (pathOrAddress.empty() || pathOrAddress.find('\0') != std::string::npos) return;
  if (impl_->openStandIn) return impl_->openStandIn(pathOrAddress);
  // A plain path becomes a file address; nothing is ever handed to a shell.
  std::string uri = pathOrAddress;
  if (g_uri_peek_scheme(pathOrAddress.c_str()) == nullptr) {
    GFile* file = g_file_new_for_path(pathOrAddress.c_str());
    gchar* fileUri = g_file_get_uri(file);
    uri = fileUri;
    g_free(fileUri);
    g_object_unref(file);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) && error != nullptr) {
    g_error_free(error);  // the outcome is not reported
  }
}

std::optional<std::filesystem::path> GtkHost::pickFile(const std::string& title,
                                                       const std::vector<FileFilter>& filters) {
  if (impl_->fileDialogStandIn) return impl_->fileDialogStandIn(title);
  if (impl_->onUiThread()) return impl_->runFileDialog(title, filters);
  // The dialog runs on the UI thread while this task waits. If the window closes first, the
  // queued dialog is dropped and the answer is "nothing".
  using Answer = std::optional<std::filesystem::path>;
  struct Reply {
    std::promise<Answer> promise;
    bool answered = false;
    ~Reply() {
      if (!answered) promise.set_value(std::nullopt);
    }
  };
  auto reply = std::make_shared<Reply>();
  std::future<Answer> answer = reply->promise.get_future();
  dispatch([impl = impl_.get(), reply, title, filters]() mutable {
    reply->promise.set_value(impl->runFileDialog(title, filters));
    reply->answered = true;
  });
  reply.reset();
  return answer.get();
}

void GtkHost::showError(const std::string& title, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(
      impl_->window != nullptr ? GTK_WINDOW(impl_->window) : nullptr, GTK_DIALOG_MODAL,
      GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

std::vector<std::string> GtkHost::drives() {
  return userDrives(impl_->options.home);
}

bool GtkHost::failedToStart() const {
  return impl_->startFailed;
}

void GtkHost::onPageLoaded(std::function<void()> work) {
  impl_->loadedWork.push_back(std::move(work));
}

void GtkHost::quit(int exitCode) {
  impl_->exitCode = exitCode;
  close();
}

GtkWindow* GtkHost::window() const {
  return impl_->window != nullptr ? GTK_WINDOW(impl_->window) : nullptr;
}

bool GtkHost::isFullscreen() const {
  return impl_->fullscreen;
}

bool GtkHost::moveArmed() const {
  return impl_->movePending;
}

void GtkHost::setFileDialogStandIn(FileDialogStandIn standIn) {
  impl_->fileDialogStandIn = std::move(standIn);
}

void GtkHost::setOpenExternalStandIn(std::function<void(const std::string&)> standIn) {
  impl_->openStandIn = std::move(standIn);
}

}  // namespace lumaro::platform::gtk
