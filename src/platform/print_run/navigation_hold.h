#pragma once
// Navigations of a web view held while it prints: a navigation that the web
// view's policy lets go waits until no print of that web view draws, and
// then goes ahead as decided. Main thread only.

#include <webkit2/webkit2.h>

namespace tamvo::print {

/// While it lives, every navigation of any frame of `webview` that is let go waits; when the
/// last hold on the web view goes, they go ahead in their order. Holds only navigations that
/// the handlers connected before the first hold on the web view let go. Keeps the web view.
class NavigationHold {
 public:
  explicit NavigationHold(WebKitWebView* webview);
  ~NavigationHold();
  NavigationHold(const NavigationHold&) = delete;
  NavigationHold& operator=(const NavigationHold&) = delete;

 private:
  WebKitWebView* webview_;
};

}  // namespace tamvo::print
