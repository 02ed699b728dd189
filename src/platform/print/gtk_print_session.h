#pragma once
// A silent print run of one WebKitGTK web view on one CUPS queue.

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/core/print_session.h"

namespace tamvo::print {

/// A session on `queue` for `webview`, with copies of the shared print settings and page
/// setup and the queue set as the printer. The web view must outlive the session.
std::unique_ptr<PrintSession> make_gtk_print_session(WebKitWebView* webview, std::string queue);

/// Starts WebKit's print operation on `webview` with these settings, without any dialog; the
/// operation holds itself until its run has finished, once. Returns it, borrowed.
WebKitPrintOperation* start_print_operation(WebKitWebView* webview, GtkPrintSettings* settings,
                                            GtkPageSetup* page_setup);

/// The print settings and page setup that the session's run would use (for checks).
struct PrintSetupView {
  GtkPrintSettings* settings;
  GtkPageSetup* page_setup;
};
/// What `session` (made by make_gtk_print_session) holds now.
PrintSetupView inspect_gtk_print_session(PrintSession& session);

}  // namespace tamvo::print
