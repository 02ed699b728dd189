#pragma once
// A page window: one GtkWindow holding one WebKitWebView with the window's
// label. Queries and commands of tamvo::Window. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "core/window.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tamvo::gtk {

class App;

class PageWindow final : public Window {
 public:
  /// Takes over `window` (holding `webview`); `header_bar` is its title bar, or null without one.
  PageWindow(App& app, std::uint64_t webview_id, std::string label, GtkWindow* window, WebKitWebView* webview,
             GtkWidget* header_bar);
  ~PageWindow() override;
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  std::string label() const override { return label_; }

  std::optional<bool> is_visible() override;
  std::optional<bool> is_minimized() override;
  std::optional<bool> is_focused() override;
  std::optional<bool> is_fullscreen() override;
  std::optional<PhysicalSize> outer_size() override;
  Expected<std::optional<MonitorInfo>> current_monitor() override;

  bool show() override;
  bool hide() override;
  bool minimize() override;
  bool unminimize() override;
  bool maximize() override;
  bool toggle_maximize() override;
  bool set_fullscreen(bool on) override;
  bool focus() override;
  bool close() override;
  bool start_dragging() override;

  bool hide_title_button(TitleButton button) override;

  /// Whether the window is maximised. Main thread.
  bool is_maximized() const;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* webview() const { return webview_; }
  std::uint64_t webview_id() const { return webview_id_; }
  /// Whether the native window has been destroyed.
  bool destroyed() const { return window_ == nullptr; }

 private:
  static int on_map(GtkWidget*, void* event, PageWindow* self);
  static int on_configure(GtkWidget*, void* event, PageWindow* self);
  static int on_focus(GtkWidget*, void* event, PageWindow* self);
  static int on_delete(GtkWidget*, void* event, PageWindow* self);
  static void on_destroy(GtkWidget*, PageWindow* self);
  static void on_scale_factor(GtkWidget*, void* pspec, PageWindow* self);
  static int on_drag_drop(GtkWidget*, void* context, int x, int y, unsigned time, PageWindow* self);

  void emit(WindowEvent event);

  App& app_;
  std::uint64_t webview_id_;
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* webview_;
  GtkWidget* header_bar_;
  std::optional<std::pair<int, int>> last_position_;
  std::optional<std::pair<int, int>> last_size_;
};

}  // namespace tamvo::gtk
