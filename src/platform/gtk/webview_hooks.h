#pragma once
// The shell's hooks on a page window's web view: every navigation of every
// frame, and every request for a new window. Main thread only.

#include <functional>

#include "core/url.h"

typedef struct _WebKitWebView WebKitWebView;

namespace tamvo::gtk {

/// Asked for each navigation; true lets it proceed, false cancels it.
using NavigationHandler = std::function<bool(const ParsedUrl& url)>;

/// The answer to a page's request for a new window.
enum class NewWindowResponse { Allow, Deny };

/// Asked for each request for a new window.
using NewWindowHandler = std::function<NewWindowResponse(const ParsedUrl& url)>;

/// Told of the web view of each further window that a granted request opens, before it loads.
using PopupHandler = std::function<void(WebKitWebView* popup)>;

struct WebviewHooks {
  NavigationHandler navigation;  // unset: every navigation proceeds
  NewWindowHandler new_window;   // unset: every request is refused
  PopupHandler popup_opened;     // unset: nobody is told
};

/// Installs the hooks on `view` for its lifetime. An address the URL parser rejects
/// is refused without asking, as a navigation and as a new window; downloads are not asked.
void install_webview_hooks(WebKitWebView* view, WebviewHooks hooks);

}  // namespace tamvo::gtk
