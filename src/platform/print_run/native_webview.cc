/*
 * Gives a web view its print side. begin_print searches for the queue, with its media, on the
 * calling thread and opens a session only when the search reports Found, otherwise returning null.
 * queue_print hands the request to the web view's PrintLine, which searches off the main thread
 * and runs prints one after another.
 */
#include "platform/print_run/native_webview.h"

#include <webkit2/webkit2.h>

#include "platform/print_run/cups_queues.h"
#include "platform/print_run/gtk_print_session.h"
#include "platform/print_run/print_line.h"

namespace tamvo {
namespace {

class GtkNativeWebview : public NativeWebview {
 public:
  explicit GtkNativeWebview(WebKitWebView* webview) : webview_(webview) {}

  std::unique_ptr<PrintSession> begin_print(std::string_view printer) override {
    print::FoundQueue found = print::search_queue(printer, true);
    if (found.search != PrinterSearch::Found) return nullptr;
    return print::make_gtk_print_session(webview_, std::move(found.queue), std::move(found.media));
  }

  void queue_print(std::string printer, bool with_media, std::function<void(PrintTurn)> turn) override {
    print::PrintLine::of(webview_)->push(std::move(printer), with_media, std::move(turn));
  }

 private:
  WebKitWebView* webview_;
};

}  // namespace

std::unique_ptr<NativeWebview> make_native_webview(WebKitWebView* webview) {
  return std::make_unique<GtkNativeWebview>(webview);
}

}  // namespace tamvo
