#pragma once
// The native side of a WebKitGTK web view, as the silent print job uses it.

#include <memory>

#include "core/print_session.h"

typedef struct _WebKitWebView WebKitWebView;

namespace tamvo {

/// The print side of `webview`, which must outlive it: its printers are the CUPS queues
/// found by display name, and its prints run one after the other. Main thread only.
std::unique_ptr<NativeWebview> make_native_webview(WebKitWebView* webview);

}  // namespace tamvo
