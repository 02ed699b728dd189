/*
 * Creates the web views that pages open as new windows, and gives each its own toplevel once
 * WebKit reports it is ready. open_popup_webview builds the view and connects "ready-to-show" and
 * "close". on_ready_to_show sizes and places a new window from the request's geometry, falling
 * back on the opener's window, and keeps the window title in step with the page title. on_close
 * destroys the view's window. The opener holds an extra reference from connection until the window
 * is shown.
 */
#include "platform/gtk/popup_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tamvo::gtk {
namespace {

void on_title(WebKitWebView* view, GParamSpec*, GtkWindow* window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(window, title ? title : "");
}

void on_close(WebKitWebView* view, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel)) {
    gtk_widget_destroy(toplevel);
  } else {
    // A view that was never put into a window is destroyed on its own.
    gtk_widget_destroy(GTK_WIDGET(view));
  }
}

void on_ready_to_show(WebKitWebView* view, WebKitWebView* opener) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);

  // Where the request gives no size or position, the opener's window gives it.
  int width = 800, height = 600, x = 0, y = 0;
  GtkWidget* opener_window = opener ? gtk_widget_get_toplevel(GTK_WIDGET(opener)) : nullptr;
  const bool has_opener_window = opener_window && GTK_IS_WINDOW(opener_window);
  if (has_opener_window) {
    gtk_window_get_size(GTK_WINDOW(opener_window), &width, &height);
    gtk_window_get_position(GTK_WINDOW(opener_window), &x, &y);
  }
  // Only positive requested sizes override the defaults. For example, a request with width 0 and
  // an opener of 1024x768 gives a width of 1024.
  if (geometry.width > 0) width = geometry.width;
  if (geometry.height > 0) height = geometry.height;
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  // A requested position of (0,0) counts as none, and the popup then opens at the opener window's
  // position.
  if (geometry.x != 0 || geometry.y != 0) {
    gtk_window_move(GTK_WINDOW(window), geometry.x, geometry.y);
  } else if (has_opener_window) {
    gtk_window_move(GTK_WINDOW(window), x, y);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), webkit_window_properties_get_resizable(properties));

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
  // Sets the title once now, since the notify handler only fires on later changes.
  on_title(view, nullptr, GTK_WINDOW(window));
  gtk_widget_show_all(window);
  // Drops the reference taken on the opener when the signal was connected.
  if (opener) g_object_unref(opener);
}

}  // namespace

WebKitWebView* open_popup_webview(WebKitWebView* opener) {
  // Its own content manager: the opener's script-message handlers and style
  // sheets are the opener's. (The page API comes from the bridge's extension.)
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The related view shares the opener's web process, and the opener's settings object is passed
  // in as this view's settings.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                            webkit_web_view_get_settings(opener), "user-content-manager",
                                            content, nullptr));
  // Drops this function's reference to the content manager after it is handed to the view's
  // construction.
  g_object_unref(content);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), g_object_ref(opener));
  g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
  return view;
}

}  // namespace tamvo::gtk
