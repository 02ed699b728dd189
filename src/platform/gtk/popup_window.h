#pragma once
// Further windows that a page opens (a link with a target, a script opening a
// window) once the shell has granted them. They are plain native windows of
// the web view's own, not application windows: the window layer attaches each
// one's web view to the bridge as "popup-<id>", so its pages get the page API,
// and the permission check refuses every call from them.

typedef struct _WebKitWebView WebKitWebView;

namespace tamvo::gtk {

/// A new web view related to `opener` (its process and settings), shown in a window
/// of its own when its page is ready; returned floating for the web view's "create".
WebKitWebView* open_popup_webview(WebKitWebView* opener);

}  // namespace tamvo::gtk
