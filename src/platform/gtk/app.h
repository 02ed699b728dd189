#pragma once
// The application on GTK and WebKitGTK: its builder, the running application
// with its page windows, the command bridge and the GLib main loop.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"
#include "core/application.h"
#include "core/expected.h"
#include "core/plugin.h"
#include "core/window.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tamvo::bridge {
class Bridge;
}

namespace tamvo::gtk {

class App;
class PageWindow;
struct HiddenWindow;

/// Called once on the main thread when the loop is ready; an error ends the program.
using SetupHook = std::function<Expected<bool>(App& app)>;
/// The program's own commands; false when the command is not the program's.
using InvokeHandler = std::function<bool(ApplicationHandle app, CommandInvocation invocation)>;
/// Called on the main thread for every event of every application window.
using WindowEventListener = std::function<void(Window& window, WindowEvent event)>;

class AppBuilder {
 public:
  /// Adds a plugin, registered with the command bridge when the application is built.
  AppBuilder& add_plugin(std::unique_ptr<Plugin> plugin);
  /// Sets the setup hook, replacing the default one (which does nothing).
  AppBuilder& set_setup_hook(SetupHook hook);
  /// Sets the invoke handler, replacing the default one (which refuses every command).
  AppBuilder& set_invoke_handler(InvokeHandler handler);
  /// Appends a window-event listener.
  AppBuilder& add_window_event_listener(WindowEventListener listener);

 private:
  friend Expected<std::shared_ptr<App>> build_app(AppBuilder builder, config::AppContext context);
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  InvokeHandler invoke_;
  std::vector<WindowEventListener> listeners_;
};

/// Builds the application from the builder and the context: GTK on this (the main) thread,
/// the command bridge and its plugins. An error when the display cannot be opened or a plugin fails.
Expected<std::shared_ptr<App>> build_app(AppBuilder builder, config::AppContext context);

class App final : public Application, public std::enable_shared_from_this<App> {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() override;

  /// Runs the main loop on this thread, calling the setup hook once it is ready; never returns.
  [[noreturn]] void run();

  /// The context handed over at build time.
  const config::AppContext& context() const { return *context_; }
  /// A handle of the application for any thread.
  ApplicationHandle handle() { return shared_from_this(); }
  /// Adds a plugin to the running application and initialises it (no settings). Main thread.
  Expected<bool> register_plugin(std::unique_ptr<Plugin> plugin);
  /// Subscribes an in-process listener to `event` (payloads as JSON text). Any thread.
  void listen(std::string event, std::function<void(const std::string& payload_json)> listener);

  bool post_to_main_thread(std::function<void()> work) override;
  Window* get_webview_window(std::string_view label) override;
  bool hide_application() override;
  bool show_application() override;
  bool with_webview(std::uint64_t webview_id, std::function<void(NativeWebview&)> work) override;
  bool emit_event_to_pages(std::string_view event, const std::string& payload_json) override;
  bool emit_event_to_listeners(std::string_view event, const std::string& payload_json) override;

  /// The page window with this label, or null. Main thread.
  PageWindow* page_window(std::string_view label);

  // For the window layer (main thread).
  WebKitWebContext* web_context();
  bridge::Bridge& bridge() { return *bridge_; }
  std::uint64_t next_webview_id() { return ++last_webview_id_; }
  void adopt_window(std::unique_ptr<PageWindow> window);
  void forget_window(std::uint64_t webview_id);
  void dispatch_window_event(Window& window, WindowEvent event);
  /// Tells every application window's listeners that the theme changed.
  void broadcast_theme_changed();

 private:
  friend Expected<std::shared_ptr<App>> build_app(AppBuilder builder, config::AppContext context);
  App() = default;
  void run_setup();

  std::unique_ptr<config::AppContext> context_;
  std::unique_ptr<bridge::Bridge> bridge_;
  SetupHook setup_;
  std::vector<WindowEventListener> window_listeners_;
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::uint64_t last_webview_id_ = 0;
  std::map<std::uint64_t, std::unique_ptr<PageWindow>> windows_;  // by web view id
  std::vector<std::unique_ptr<HiddenWindow>> hidden_;  // hidden with the application
  std::mutex listeners_mutex_;
  std::multimap<std::string, std::function<void(const std::string&)>, std::less<>> event_listeners_;
};

}  // namespace tamvo::gtk
