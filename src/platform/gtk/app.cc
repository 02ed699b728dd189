/*
 * Runs the application on GTK and WebKitGTK. build_app initialises GTK, moves the context and the
 * builder's parts into a new App, creates the command bridge around the program's invoke handler,
 * hooks GTK theme notifications, and registers and initialises the plugins. run then turns the
 * GLib main loop and calls the setup hook once. Page windows live in a map keyed by web view id:
 * adopt_window adds them, and forget_window drops them and quits the loop when the last one goes.
 * In-process event listeners sit in a multimap behind a mutex.
 */
#include "platform/gtk/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "core/main_loop.h"
#include "core/panic.h"
#include "platform/bridge/bridge.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_window.h"
#include "platform/gtk/web_context.h"
#include "platform/print_run/native_webview.h"
#ifdef TAMVO_TEST_CERTIFICATE
#include "platform/gtk/test_certificate.h"
#endif

namespace tamvo::gtk {

// A window hidden with the application, shown again with it; it may be gone by then.
struct HiddenWindow {
  // The weak reference empties once the widget is finalised, so a window destroyed while hidden is
  // skipped on show.
  explicit HiddenWindow(GtkWidget* widget) { g_weak_ref_init(&ref, widget); }
  ~HiddenWindow() { g_weak_ref_clear(&ref); }
  GWeakRef ref;
};

AppBuilder& AppBuilder::add_plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::set_setup_hook(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::set_invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::add_window_event_listener(WindowEventListener listener) {
  listeners_.push_back(std::move(listener));
  return *this;
}

Expected<std::shared_ptr<App>> build_app(AppBuilder builder, config::AppContext context) {
  adopt_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string("cannot open display: ") + (display && *display ? display : "(DISPLAY is not set)")};
  }

  // App's constructor is private, so std::make_shared cannot create it; the shared_ptr is needed
  // later by shared_from_this and weak_from_this.
  std::shared_ptr<App> app(new App());
  // The context stays on the heap for the App's lifetime, so the pointer to its permission
  // authority given to the bridge below stays valid.
  app->context_ = std::make_unique<config::AppContext>(std::move(context));
  app->setup_ = std::move(builder.setup_);
  app->window_listeners_ = std::move(builder.listeners_);

  const config::AppContext& ctx = *app->context_;
  bridge::BridgeConfig bridge_config;
  bridge_config.authority = &ctx.permission_authority;
  bridge_config.frontend_url = ctx.config.build.frontend_url.text;
  for (std::string_view script : ctx.page_api_scripts.in_order()) bridge_config.page_scripts.push_back(script);
  // The handler sees the application without keeping it alive.
  std::weak_ptr<App> weak = app;
  InvokeHandler invoke = std::move(builder.invoke_);
  // Once the App is gone, or when the builder set no handler, the command is refused with false.
  bridge_config.invoke_handler = [weak, invoke](CommandInvocation invocation) {
    auto strong = weak.lock();
    if (!strong || !invoke) return false;
    return invoke(strong, std::move(invocation));
  };
  bridge_config.app = app;
  app->bridge_ = bridge::Bridge::create(std::move(bridge_config));

  // Light or dark: the theme name and the dark preference both change it.
  GtkSettings* gtk_settings = gtk_settings_get_default();
  // The unary plus turns the captureless lambda into a plain function pointer that G_CALLBACK can
  // cast.
  auto on_theme = +[](GObject*, GParamSpec*, gpointer data) { static_cast<App*>(data)->broadcast_theme_changed(); };
  g_signal_connect(gtk_settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), app.get());
  g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), app.get());

  for (auto& plugin : builder.plugins_) app->bridge_->register_plugin(std::move(plugin));
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& [name, value] : ctx.config.plugins) settings[name] = value;
  auto initialised = app->bridge_->initialize_plugins(settings);
  if (!initialised) return Error{initialised.error()};
  return app;
}

App::~App() {
  // Windows are destroyed first, while the web context and the loop are still referenced.
  windows_.clear();
  if (web_context_) g_object_unref(web_context_);
  if (loop_) g_main_loop_unref(loop_);
}

void App::run() {
  adopt_main_thread();
  loop_ = g_main_loop_new(nullptr, FALSE);
  // The setup hook runs once the loop is turning, ahead of work posted at the default priority.
  post_to_main_loop([this] { run_setup(); }, G_PRIORITY_HIGH);
  g_main_loop_run(loop_);
  // After the loop quits, the main queue is closed and std::exit ends the process with status 0
  // instead of returning to the caller.
  close_main_queue();
  std::exit(0);
}

void App::run_setup() {
  if (!setup_) return;
  // Moving the hook out empties setup_, so the hook runs at most once.
  SetupHook hook = std::move(setup_);
  // A panic in the hook ends the process through the main loop's guard.
  Expected<bool> result = hook(*this);
  if (!result) fatal("Failed to setup app: " + result.error());
}

Expected<bool> App::register_plugin(std::unique_ptr<Plugin> plugin) {
  // The raw pointer and the name are taken before the plugin is moved into the bridge, which
  // leaves `plugin` empty.
  Plugin* raw = plugin.get();
  const std::string name = raw->name();
  bridge_->register_plugin(std::move(plugin));
  auto initialised = raw->initialize(nullptr, handle());
  if (!initialised) return Error{"plugin \"" + name + "\" failed to initialise: " + initialised.error()};
  return true;
}

void App::listen(std::string event, std::function<void(const std::string&)> listener) {
  std::lock_guard lock(listeners_mutex_);
  // Several listeners may share an event name; the multimap keeps those of one name in the order
  // they were added.
  event_listeners_.emplace(std::move(event), std::move(listener));
}

bool App::post_to_main_thread(std::function<void()> work) { return post_to_main(std::move(work)); }

PageWindow* App::page_window(std::string_view label) {
  // Destroyed windows still in the map are skipped, so a label stops resolving once its window is
  // destroyed.
  for (auto& [id, window] : windows_)
    if (!window->destroyed() && window->label() == label) return window.get();
  return nullptr;
}

Window* App::get_webview_window(std::string_view label) { return page_window(label); }

bool App::hide_application() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    // Only visible windows of toplevel type are hidden and recorded. Windows hidden beforehand,
    // and popups, are therefore left as they were when the application is shown again.
    if (gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_TOPLEVEL) continue;
    if (!gtk_widget_get_visible(widget)) continue;
    hidden_.push_back(std::make_unique<HiddenWindow>(widget));
    gtk_widget_hide(widget);
  }
  g_list_free(toplevels);
  return true;
}

bool App::show_application() {
  for (auto& hidden : hidden_) {
    // g_weak_ref_get returns a new reference or null, hence the unref after showing.
    if (auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(&hidden->ref))) {
      gtk_widget_show(widget);
      g_object_unref(widget);
    }
  }
  hidden_.clear();
  return true;
}

bool App::with_webview(std::uint64_t webview_id, std::function<void(NativeWebview&)> work) {
  std::weak_ptr<App> weak = weak_from_this();
  // The window is looked up when the posted work runs, not now. Work for a window closed in the
  // meantime, or posted after the App is gone, is dropped; the return value only reports whether
  // posting succeeded.
  return post_to_main([weak, webview_id, work = std::move(work)]() mutable {
    auto app = weak.lock();
    if (!app) return;
    auto found = app->windows_.find(webview_id);
    if (found == app->windows_.end() || found->second->destroyed()) return;
    auto native = make_native_webview(found->second->webview());
    work(*native);
  });
}

bool App::emit_event_to_pages(std::string_view event, const std::string& payload_json) {
  return bridge_->emit_to_pages(event, payload_json);
}

bool App::emit_event_to_listeners(std::string_view event, const std::string& payload_json) {
  // Listeners are copied under the lock and called after it is released, so a listener may call
  // listen without deadlocking. The std::less<> comparator lets equal_range take the string_view
  // directly.
  std::vector<std::function<void(const std::string&)>> targets;
  {
    std::lock_guard lock(listeners_mutex_);
    auto [first, last] = event_listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) targets.push_back(it->second);
  }
  for (auto& listener : targets) listener(payload_json);
  return true;
}

WebKitWebContext* App::web_context() {
  if (web_context_) return web_context_;
  web_context_ = create_web_context(context_->config.identifier);
  bridge_->configure_context(web_context_);
#ifdef TAMVO_TEST_CERTIFICATE
  trust_test_certificate(web_context_);
#endif
  return web_context_;
}

void App::adopt_window(std::unique_ptr<PageWindow> window) {
  const std::uint64_t id = window->webview_id();
  // Assignment replaces, and so destroys, any window already held under the same id.
  windows_[id] = std::move(window);
}

void App::forget_window(std::uint64_t webview_id) {
  auto found = windows_.find(webview_id);
  if (found == windows_.end()) return;
  // The bridge is detached first, and the entry is erased before the window is destroyed, so code
  // run by its destructor no longer finds it in windows_.
  bridge_->detach(webview_id);
  std::unique_ptr<PageWindow> gone = std::move(found->second);
  windows_.erase(found);
  gone.reset();
  // The process ends with its last application window, as the loop's normal end.
  if (windows_.empty() && loop_) g_main_loop_quit(loop_);
}

void App::dispatch_window_event(Window& window, WindowEvent event) {
  run_guarded([&] {
    for (auto& listener : window_listeners_) listener(window, event);
  });
}

void App::broadcast_theme_changed() {
  std::vector<PageWindow*> targets;
  // Targets are collected first, so listeners that add or forget windows don't change the map
  // during the walk.
  for (auto& [id, window] : windows_)
    if (!window->destroyed()) targets.push_back(window.get());
  for (PageWindow* window : targets) dispatch_window_event(*window, WindowEvent::ThemeChanged);
}

}  // namespace tamvo::gtk
