#pragma once
// Builds a page window and its web view from a window record, with the
// shell's navigation and new-window hooks. Main thread only.

#include <string>

#include "config/window_settings.h"
#include "platform/core/expected.h"
#include "platform/gtk/webview_hooks.h"

namespace tamvo::gtk {

class App;
class PageWindow;

class WindowBuilder {
 public:
  /// Replaces the navigation hook.
  WindowBuilder& set_navigation_handler(NavigationHandler handler);
  /// Replaces the new-window hook.
  WindowBuilder& set_new_window_handler(NewWindowHandler handler);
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
};

/// A builder for the window that `settings` describes; an error when the label is taken
/// or the page address is not a URL.
Expected<WindowBuilder> window_builder_from_config(App& app, const config::WindowSettings& settings);

}  // namespace tamvo::gtk
