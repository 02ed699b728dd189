/*
 * Turns a window record into a GTK toplevel holding a WebKit web view, and hands the finished
 * window to the application. window_builder_from_config checks the label and the page address
 * first. The builder then collects the navigation, new-window and process-ended hooks. build()
 * checks the label again, applies styles, geometry, behaviour and icon, and creates the view on
 * the application's shared web context. It then places the view under its title bar, wires hooks
 * and bridge, and starts loading only at the end. Windows that a page opens get their own id and a
 * "popup-" label on the bridge.
 */
#include "platform/gtk/window_builder.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "core/main_loop.h"
#include "core/url.h"
#include "platform/bridge/bridge.h"
#include "platform/gtk/app.h"
#include "platform/gtk/decoration_layout.h"
#include "platform/gtk/page_window.h"
#ifdef TAMVO_TEST_CERTIFICATE
#include "platform/gtk/test_certificate.h"
#endif

namespace tamvo::gtk {
namespace {

// Title bars of the "overlay" and "transparent" styles, and windows without
// a frame of their own around the page. An overlay bar with no buttons and
// no title takes no room: the page reaches the window's top edge.
constexpr const char* kStyles =
    "headerbar.tamvo-overlay, headerbar.tamvo-transparent {"
    "  background: none; box-shadow: none; border: none; }"
    "headerbar.tamvo-overlay { min-height: 0; padding: 0; margin: 0; }"
    "window.tamvo-page decoration { margin: 0; padding: 0; border: none; box-shadow: none; border-radius: 0; }";

// The CSS goes onto the default screen once per process; the static flag keeps later windows from
// stacking duplicate providers. The screen holds its own reference to the provider, so dropping
// ours at the end leaves the styles in force.
void install_styles() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyles, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Turns WebKit's reason into the phrase passed to the process-ended handler. Any reason not listed
// here gets the generic text.
const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it went over its memory limit";
    default:
      return "it was ended";
  }
}

// The page is loaded afresh when the web view's process ends abnormally and the handler agrees;
// the bridge has forgotten that process's documents by then (it hears the same signal first).
struct ReloadOnEnd {
  // A copy of the builder's handler and page address, owned by the signal closure and freed with
  // it, so it does not depend on the builder living on.
  ProcessEndedHandler handler;
  std::string url;
};

// When the handler agrees, the reload goes to the builder's original page address, not to wherever
// the page had navigated since.
void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, ReloadOnEnd* reload) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // the program ended it itself
  bool again = false;
  run_guarded([&] { again = reload->handler(termination_reason(reason)); });
  if (again) webkit_web_view_load_uri(view, reload->url.c_str());
}

// Rounds points to the nearest whole pixel, half up; zero, negative and NaN all become 0. Example:
// 799.5 becomes 800, and 0.4 becomes 0.
int logical(double points) { return points > 0 ? static_cast<int>(points + 0.5) : 0; }

// A header bar with the standard buttons a window allows, and its title unless hidden.
GtkWidget* make_header_bar(const config::WindowSettings& s, bool buttons, bool hide_title) {
  GtkWidget* bar = gtk_header_bar_new();
  GtkHeaderBar* header = GTK_HEADER_BAR(bar);
  gtk_header_bar_set_show_close_button(header, buttons);
  // Without buttons the layout is ":", with nothing on either side. Maximize is offered only when
  // the window may also be resized.
  gtk_header_bar_set_decoration_layout(
      header, buttons ? initial_decoration_layout(s.minimizable, s.maximizable && s.resizable, s.closable).c_str() : ":");
  // An empty box as the custom title hides the title text while the bar itself stays.
  if (hide_title) gtk_header_bar_set_custom_title(header, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  gtk_widget_show_all(bar);
  return bar;
}

void add_style_class(GtkWidget* widget, const char* name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

// The window's title bar and what holds the page. With the overlay style the
// title bar proper takes no room, and the buttons (and the title unless it is
// hidden) float over the page's top edge. Answers the bar that holds the buttons.
GtkWidget* install_title_bar(GtkWindow* window, GtkWidget* page, const config::WindowSettings& s) {
  // No decorations: the page fills the window, and with no bar to hold buttons the answer is null.
  if (!s.decorations) {
    gtk_window_set_decorated(window, FALSE);
    gtk_container_add(GTK_CONTAINER(window), page);
    return nullptr;
  }
  // The normal and transparent styles use one real title bar; the transparent one differs only by
  // its CSS class.
  if (s.title_bar_style != config::TitleBarStyle::Overlay) {
    GtkWidget* bar = make_header_bar(s, true, s.hidden_title);
    if (s.title_bar_style == config::TitleBarStyle::Transparent) add_style_class(bar, "tamvo-transparent");
    gtk_window_set_titlebar(window, bar);
    gtk_container_add(GTK_CONTAINER(window), page);
    return bar;
  }
  // Overlay: a bare strip with neither buttons nor title becomes the window's title bar, and the
  // CSS collapses it to no height, so the window keeps a client-side title bar that takes no room.
  GtkWidget* strip = make_header_bar(s, false, true);
  add_style_class(strip, "tamvo-overlay");
  gtk_window_set_titlebar(window, strip);

  GtkWidget* floating = make_header_bar(s, true, s.hidden_title);
  add_style_class(floating, "tamvo-overlay");
  gtk_widget_set_valign(floating, GTK_ALIGN_START);
  // With the title hidden, the floating bar spans only its buttons at the right edge; otherwise it
  // stretches across the top.
  gtk_widget_set_halign(floating, s.hidden_title ? GTK_ALIGN_END : GTK_ALIGN_FILL);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), page);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), floating);
  gtk_widget_show(overlay);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  return floating;
}

WebKitSettings* make_webview_settings(const config::WindowSettings& s) {
  WebKitSettings* settings = webkit_settings_new();
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
  // Developer extras stay off unless devtools is set explicitly.
  webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
  return settings;
}

void apply_geometry(GtkWindow* window, const config::WindowSettings& s) {
  gtk_window_set_default_size(window, logical(s.width), logical(s.height));
  GdkGeometry hints{};
  int mask = 0;
  // Minimum hints are set when either bound is given; the missing one becomes 0, meaning no limit.
  if (s.min_width || s.min_height) {
    hints.min_width = logical(s.min_width.value_or(0));
    hints.min_height = logical(s.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (s.max_width || s.max_height) {
    // A missing maximum side takes G_MAXINT16, so only the given side is capped. Example:
    // max_width 1200 and no max_height give 1200 by 32767.
    hints.max_width = s.max_width ? logical(*s.max_width) : G_MAXINT16;
    hints.max_height = s.max_height ? logical(*s.max_height) : G_MAXINT16;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(mask));
  gtk_window_set_resizable(window, s.resizable);
  // Centring wins over a given position, and a position needs both x and y.
  if (s.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (s.x && s.y) {
    gtk_window_move(window, logical(*s.x), logical(*s.y));
  }
}

void apply_behaviour(GtkWindow* window, const config::WindowSettings& s) {
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_role(window, s.label.c_str());
  gtk_window_set_keep_above(window, s.always_on_top);
  // Keep-below is dropped when keep-above is also asked for, since the two conflict.
  gtk_window_set_keep_below(window, s.always_on_bottom && !s.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
  gtk_window_set_accept_focus(window, s.focusable);
  gtk_window_set_focus_on_map(window, s.focus && s.focusable);
  gtk_window_set_deletable(window, s.closable);
  if (s.visible_on_all_workspaces) gtk_window_stick(window);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
}

void apply_icon(GtkWindow* window, const config::AppContext& context) {
  if (!context.default_window_icon) return;
  const config::WindowIcon& icon = *context.default_window_icon;
  // The buffer must hold exactly width × height × 4 RGBA bytes (a 16×16 icon needs 1024), and a
  // zero width is refused.
  if (icon.rgba.size() != std::size_t(icon.width) * icon.height * 4 || icon.width == 0) return;
  // The pixbuf reads the icon's bytes in place, with no copy and no free function, so those bytes
  // must stay alive for as long as the window may use the icon.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guint8*>(icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                               int(icon.height), int(icon.width * 4), nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

WindowBuilder::WindowBuilder(App& app, config::WindowSettings settings, std::string url)
    : app_(&app), settings_(std::move(settings)), url_(std::move(url)) {}

WindowBuilder& WindowBuilder::set_navigation_handler(NavigationHandler handler) {
  hooks_.navigation = std::move(handler);
  return *this;
}

WindowBuilder& WindowBuilder::set_new_window_handler(NewWindowHandler handler) {
  hooks_.new_window = std::move(handler);
  return *this;
}

WindowBuilder& WindowBuilder::set_process_ended_handler(ProcessEndedHandler handler) {
  process_ended_ = std::move(handler);
  return *this;
}

// The label is checked here and again in build(), because another window may take it between the
// two calls.
Expected<WindowBuilder> window_builder_from_config(App& app, const config::WindowSettings& settings) {
  if (app.page_window(settings.label)) return Error{"a window labelled \"" + settings.label + "\" already exists"};
  // The address comes from window_page_url, given the window's url and the build's frontend
  // address, and it must parse as a URL.
  std::string url = config::window_page_url(settings.url, app.context().config.build.frontend_url.text);
  if (!parse_url(url)) return Error{"the window's page address \"" + url + "\" is not a URL"};
  return WindowBuilder(app, settings, std::move(url));
}

Expected<PageWindow*> WindowBuilder::build() {
  App& app = *app_;
  const config::WindowSettings& s = settings_;
  if (app.page_window(s.label)) return Error{"a window labelled \"" + s.label + "\" already exists"};
  install_styles();

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  add_style_class(GTK_WIDGET(window), "tamvo-page");
  apply_geometry(window, s);
  apply_behaviour(window, s);
  apply_icon(window, app.context());

  WebKitSettings* webview_settings = make_webview_settings(s);
  // Every page view shares the application's web context. The view holds its own reference to the
  // settings, so ours is dropped.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "settings", webview_settings, nullptr));
  g_object_unref(webview_settings);
  if (s.background_color) {
    const config::Color& c = *s.background_color;
    // Colour channels are 0–255, and GDK wants 0–1: 255 becomes 1.0, and 128 becomes about 0.5.
    GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }
  // The view must exist before this call, because install_title_bar puts it into the window or
  // into the overlay.
  GtkWidget* header_bar = install_title_bar(window, GTK_WIDGET(view), s);

  const std::uint64_t id = app.next_webview_id();
  // A copy, so the builder's own hooks stay as they were and popup_opened is added only to this
  // view's set.
  WebviewHooks hooks = hooks_;
  // Captures the App by reference, so the App must outlive this web view and its popups. Popup ids
  // come from the same counter as window ids.
  hooks.popup_opened = [&app](WebKitWebView* popup) {
    // A further window carries the page scripts of its opener; its calls reach
    // the bridge, which refuses them all: no command is granted outside "main".
    const std::uint64_t popup_id = app.next_webview_id();
    const std::string label = "popup-" + std::to_string(popup_id);
    app.bridge().attach(popup, bridge::WebviewIdentity{popup_id, label, label, false});
  };
  install_webview_hooks(view, std::move(hooks));
#ifdef TAMVO_TEST_CERTIFICATE
  retry_on_test_certificate(view);
#endif
  // The main view's identity uses the label for both names and ends with true; the popups'
  // identities end with false.
  app.bridge().attach(view, bridge::WebviewIdentity{id, s.label, s.label, true});
  if (process_ended_) {
    // The closure owns the heap copy and deletes it when the handler is disconnected or the view
    // is finalized.
    g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_process_terminated),
                          new ReloadOnEnd{process_ended_, url_},
                          [](gpointer data, GClosure*) { delete static_cast<ReloadOnEnd*>(data); }, GConnectFlags(0));
  }

  // The application owns the window from here on; the returned pointer is valid only while the
  // application keeps the window.
  auto page = std::make_unique<PageWindow>(app, id, s.label, window, view, header_bar);
  PageWindow* result = page.get();
  app.adopt_window(std::move(page));

  // Loading starts only after hooks, bridge and ownership are in place, so the first navigation
  // already passes through the navigation hook.
  webkit_web_view_load_uri(view, url_.c_str());
  gtk_widget_show(GTK_WIDGET(view));
  // The view is always shown, but the window appears only when marked visible.
  if (s.visible) gtk_widget_show(GTK_WIDGET(window));
  return result;
}

}  // namespace tamvo::gtk
