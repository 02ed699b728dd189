#pragma once
// Builds a page window and its web view from a window record, with the
// shell's navigation and new-window hooks. Main thread only.

#include <functional>
#include <string>

#include "config/window_settings.h"
#include "core/expected.h"
#include "platform/gtk/webview_hooks.h"

namespace tamvo::gtk {

class App;
class PageWindow;

/// Told that the web view's web process ended abnormally, and why ("it crashed", for one);
/// true loads the window's page afresh, false leaves the window as it is.
using ProcessEndedHandler = std::function<bool(const std::string& reason)>;

class WindowBuilder {
 public:
  /// Replaces the navigation hook.
  WindowBuilder& set_navigation_handler(NavigationHandler handler);
  /// Replaces the new-window hook.
  WindowBuilder& set_new_window_handler(NewWindowHandler handler);
  /// Asked whenever the web view's web process ends abnormally; unset: the window stays as it is.
  WindowBuilder& set_process_ended_handler(ProcessEndedHandler handler);
  /// Builds the window and its web view and starts loading the page; the application owns the window.
  Expected<PageWindow*> build();

  const config::WindowSettings& settings() const { return settings_; }
  /// The address the web view opens.
  const std::string& page_url() const { return url_; }

 private:
  friend Expected<WindowBuilder> window_builder_from_config(App& app, const config::WindowSettings& settings);
  WindowBuilder(App& app, config::WindowSettings settings, std::string url);

  App* app_;
  config::WindowSettings settings_;
  std::string url_;
  WebviewHooks hooks_;
  ProcessEndedHandler process_ended_;
};

/// A builder for the window that `settings` describes; an error when the label is taken
/// or the page address is not a URL.
Expected<WindowBuilder> window_builder_from_config(App& app, const config::WindowSettings& settings);

}  // namespace tamvo::gtk
