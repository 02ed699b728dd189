/*
 * Presents one GTK toplevel and its web view as a tamvo Window. GTK signals on the window and web
 * view become WindowEvents sent to the App, while queries and commands go straight to GTK, GDK or
 * Xlib. When the native window is destroyed, window_, webview_ and header_bar_ are cleared and the
 * App deletes this object. Until then, every query on a cleared window returns nullopt or false.
 * The last known position and size are kept so that configure events emit Moved and Resized only
 * on real changes.
 */
#include "platform/gtk/page_window.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/gtk/app.h"
#include "platform/gtk/decoration_layout.h"

namespace tamvo::gtk {
namespace {

// Returns a zero state when there is no window or it is not realized, so every state-flag test
// reads false.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// Converts logical pixels to device pixels, with non-positive sizes becoming 0. For example, 640
// at scale 2 gives 1280.
std::uint32_t to_physical(int logical, int scale) { return logical > 0 ? std::uint32_t(logical) * scale : 0; }

// A fresh X server time, so that the window manager takes the focus request
// as the newest user action.
guint32 current_x_time(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
  // Outside X11 there is no server time, so GDK's current-time marker is used instead.
  return GDK_CURRENT_TIME;
}

// Whether the X input focus is on `window` or inside it. Unlike GTK's own
// notion, this holds while another client's or our key grab is active.
std::optional<bool> x_focus_within(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window toplevel = GDK_WINDOW_XID(gdk);
  ::Window focus = 0;
  int revert = 0;
  // Walks up from the X focus window through its parents until it reaches our toplevel. The error
  // trap exists because a window in the chain can vanish between calls, and those X errors are
  // ignored. The walk is capped at 64 levels.
  XGetInputFocus(display, &focus, &revert);
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  bool within = false;
  for (int depth = 0; focus != None && focus != PointerRoot && depth < 64; ++depth) {
    if (focus == toplevel) {
      within = true;
      break;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    // Reaching a child of the root without meeting our toplevel means the focus is in another
    // top-level window.
    if (parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
  return within;
}

}  // namespace

PageWindow::PageWindow(App& app, std::uint64_t webview_id, std::string label, GtkWindow* window,
                       WebKitWebView* webview, GtkWidget* header_bar)
    : app_(app),
      webview_id_(webview_id),
      label_(std::move(label)),
      window_(window),
      webview_(webview),
      header_bar_(header_bar) {
  // Every handler is connected with `this` as its data, so each can later be disconnected by data
  // alone.
  GtkWidget* w = GTK_WIDGET(window_);
  g_signal_connect(w, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(w, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
  g_signal_connect(GTK_WIDGET(webview_), "drag-drop", G_CALLBACK(on_drag_drop), this);
}

// The handlers are disconnected before destroying the window. Otherwise on_destroy would run and
// call forget_window on an object that is already being deleted.
PageWindow::~PageWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(webview_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void PageWindow::emit(WindowEvent event) { app_.dispatch_window_event(*this, event); }

// Only the first map records a geometry, since last_size_ is then set. A first configure event
// with the same geometry then emits nothing.
int PageWindow::on_map(GtkWidget* widget, void*, PageWindow* self) {
  // Where the window comes up is its starting point, not a move or a resize.
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk && !self->last_size_) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    self->last_position_ = std::pair<int, int>{x, y};
    self->last_size_ = std::pair<int, int>{gdk_window_get_width(gdk), gdk_window_get_height(gdk)};
  }
  return FALSE;
}

int PageWindow::on_configure(GtkWidget*, void* event, PageWindow* self) {
  auto* configure = static_cast<GdkEventConfigure*>(event);
  const std::pair<int, int> position{configure->x, configure->y};
  const std::pair<int, int> size{configure->width, configure->height};
  // Both comparisons are made before the stored values are updated. A pure move emits only Moved,
  // and when both change, Resized comes before Moved.
  const bool resized = self->last_size_ != size;
  const bool moved = self->last_position_ != position;
  self->last_size_ = size;
  self->last_position_ = position;
  if (resized) self->emit(WindowEvent::Resized);
  if (moved) self->emit(WindowEvent::Moved);
  return FALSE;
}

// Focus-in and focus-out both emit Focused. The event carries no direction; is_focused gives the
// current state.
int PageWindow::on_focus(GtkWidget*, void*, PageWindow* self) {
  self->emit(WindowEvent::Focused);
  return FALSE;
}

int PageWindow::on_delete(GtkWidget*, void*, PageWindow* self) {
  self->emit(WindowEvent::CloseRequested);
  return FALSE;  // the window closes
}

// The event is emitted while the pointers are still valid. Handlers are then disconnected and the
// pointers cleared, so destroyed() reports true and the destructor skips gtk_widget_destroy.
// Nothing may touch `self` after the last call.
void PageWindow::on_destroy(GtkWidget*, PageWindow* self) {
  self->emit(WindowEvent::Destroyed);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  g_signal_handlers_disconnect_by_data(self->webview_, self);
  self->window_ = nullptr;
  self->webview_ = nullptr;
  self->header_bar_ = nullptr;
  self->app_.forget_window(self->webview_id_);  // deletes `self`
}

void PageWindow::on_scale_factor(GtkWidget*, void*, PageWindow* self) { self->emit(WindowEvent::ScaleFactorChanged); }

int PageWindow::on_drag_drop(GtkWidget*, void*, int, int, unsigned, PageWindow* self) {
  self->emit(WindowEvent::DragDrop);
  return FALSE;  // the web view handles the drop itself
}

std::optional<bool> PageWindow::is_visible() {
  if (!window_) return std::nullopt;
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

std::optional<bool> PageWindow::is_minimized() {
  if (!window_) return std::nullopt;
  return (window_state(window_) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// An unmapped window counts as unfocused. The X query is used when available, and GTK's active
// flag only outside X11.
std::optional<bool> PageWindow::is_focused() {
  if (!window_) return std::nullopt;
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) return false;
  if (auto within = x_focus_within(window_)) return within;
  return gtk_window_is_active(window_) != FALSE;
}

std::optional<bool> PageWindow::is_fullscreen() {
  if (!window_) return std::nullopt;
  return (window_state(window_) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

bool PageWindow::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }

// Adds the frame extents' excess over the native window size, clamped at zero. For example, a
// 800x600 window with a 810x630 frame gives 810x630 logical, or 1620x1260 at scale 2.
std::optional<PhysicalSize> PageWindow::outer_size() {
  if (!window_) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);  // includes the title bar, not the shadow
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // Add what the window manager draws around the window.
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    width += std::max(0, frame.width - gdk_window_get_width(gdk));
    height += std::max(0, frame.height - gdk_window_get_height(gdk));
  }
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return PhysicalSize{to_physical(width, scale), to_physical(height, scale)};
}

// Realizes the window first so a native window exists to look up. A missing monitor is a success
// with an empty optional, which is distinct from an error.
Expected<std::optional<MonitorInfo>> PageWindow::current_monitor() {
  if (!window_) return Error{"the window is gone"};
  GtkWidget* widget = GTK_WIDGET(window_);
  if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return Error{"the window has no native window"};
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk);
  if (!monitor) return std::optional<MonitorInfo>();
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  MonitorInfo info;
  const char* model = gdk_monitor_get_model(monitor);
  // An empty string is used when GDK reports no model.
  info.name = model ? model : "";
  info.size = {to_physical(geometry.width, scale), to_physical(geometry.height, scale)};
  // Positions are scaled directly and may be negative, unlike sizes, which go through to_physical.
  info.x = geometry.x * scale;
  info.y = geometry.y * scale;
  info.work_area_x = work.x * scale;
  info.work_area_y = work.y * scale;
  info.work_area_size = {to_physical(work.width, scale), to_physical(work.height, scale)};
  info.scale_factor = scale;
  return std::optional<MonitorInfo>(info);
}

bool PageWindow::show() {
  if (!window_) return false;
  gtk_widget_show(GTK_WIDGET(window_));
  return true;
}

bool PageWindow::hide() {
  if (!window_) return false;
  gtk_widget_hide(GTK_WIDGET(window_));
  return true;
}

bool PageWindow::minimize() {
  if (!window_) return false;
  gtk_window_iconify(window_);
  return true;
}

bool PageWindow::unminimize() {
  if (!window_) return false;
  gtk_window_deiconify(window_);
  return true;
}

bool PageWindow::maximize() {
  if (!window_) return false;
  gtk_window_maximize(window_);
  return true;
}

bool PageWindow::toggle_maximize() {
  if (!window_) return false;
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
  return true;
}

bool PageWindow::set_fullscreen(bool on) {
  if (!window_) return false;
  if (on) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
  return true;
}

bool PageWindow::focus() {
  if (!window_) return false;
  // A fresh X time makes the window manager treat the request as a current user action rather than
  // a stale one.
  gtk_window_present_with_time(window_, current_x_time(window_));
  return true;
}

bool PageWindow::close() {
  if (!window_) return false;
  gtk_window_close(window_);  // as the close button does: CloseRequested, then destroy
  return true;
}

// Needs a realized window and a pointer device. The drag starts at the pointer's position, and the
// event time falls back on a fresh X time.
bool PageWindow::start_dragging() {
  if (!window_ || !gtk_widget_get_realized(GTK_WIDGET(window_))) return false;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkModifierType mask = GdkModifierType(0);
  gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(window_)), nullptr, &mask);
  // Button 1 is checked last, so it wins when several buttons are held, and button 3 wins over
  // button 2. With no button held, 1 is used.
  int button = 1;
  if (mask & GDK_BUTTON2_MASK) button = 2;
  if (mask & GDK_BUTTON3_MASK) button = 3;
  if (mask & GDK_BUTTON1_MASK) button = 1;
  guint32 time = gtk_get_current_event_time();
  gtk_window_begin_move_drag(window_, button, x, y, time ? time : current_x_time(window_));
  return true;
}

// Returns false without a window or header bar, or when the button is not in the current layout. A
// null layout is treated as empty.
bool PageWindow::hide_title_button(TitleButton button) {
  if (!window_ || !header_bar_) return false;
  const gchar* layout = gtk_header_bar_get_decoration_layout(GTK_HEADER_BAR(header_bar_));
  auto next = remove_layout_button(layout ? layout : "", button);
  if (!next) return false;
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header_bar_), next->c_str());
  // A bar laid over the page with neither buttons nor title would still catch the pointer.
  const bool empty = next->find_first_not_of(":,") == std::string::npos;
  const bool over_page = gtk_window_get_titlebar(window_) != header_bar_;
  if (empty && over_page && gtk_header_bar_get_custom_title(GTK_HEADER_BAR(header_bar_))) gtk_widget_hide(header_bar_);
  return true;
}

}  // namespace tamvo::gtk
