/*
 * Wraps a WebKitGTK web view as a NativeWebview whose prints start by matching the printer against
 * the scheduler's queues by display name.
 */
#include "platform/print/native_webview.h"

#include <webkit2/webkit2.h>

#include "platform/print/cups_queues.h"
#include "platform/print/gtk_print_session.h"

namespace tamvo {
namespace {

class GtkNativeWebview : public NativeWebview {
 public:
  explicit GtkNativeWebview(WebKitWebView* webview) : webview_(webview) {}

  std::unique_ptr<PrintSession> begin_print(std::string_view printer) override {
    // The queue list is asked afresh for every print; of queues sharing a display name, the last
    // one listed wins.
    auto queue = print::pick_queue(print::list_queues(), printer);
    if (!queue) return nullptr;
    return print::make_gtk_print_session(webview_, std::move(*queue));
  }

 private:
  WebKitWebView* webview_;
};

}  // namespace

std::unique_ptr<NativeWebview> make_native_webview(WebKitWebView* webview) {
  return std::make_unique<GtkNativeWebview>(webview);
}

}  // namespace tamvo
