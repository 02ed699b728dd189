#pragma once
// A silent print run of one WebKitGTK web view on one CUPS queue.

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "core/print_session.h"
#include "platform/print_run/cups_queues.h"

namespace tamvo::print {

/// A session on `queue` for `webview`, with copies of the shared print settings and page
/// setup and the queue set as the printer; `media`: the queue's papers (null: none known).
/// `released` (if set) is called once on the main thread: when WebKit's print operation of the
/// session's run has ended, or when the session goes without a run.
/// The web view must outlive the session.
std::unique_ptr<PrintSession> make_gtk_print_session(WebKitWebView* webview, std::string queue,
                                                     std::unique_ptr<QueueMedia> media,
                                                     std::function<void()> released = nullptr);

/// The print settings and page setup that the session's run would use (for checks).
struct PrintSetupView {
  GtkPrintSettings* settings;
  GtkPageSetup* page_setup;
};
/// What `session` (made by make_gtk_print_session) holds now.
PrintSetupView inspect_gtk_print_session(PrintSession& session);

}  // namespace tamvo::print
