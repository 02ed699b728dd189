#pragma once
// A web view's page drawn by WebKit's own print operation into a PDF file,
// through GTK's file printer: no print system is asked, so the operation
// always comes to its end. Main thread only.

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace tamvo::print {

/// Starts WebKit's print operation on `webview`, without any dialog, with the paper, margins
/// and layout of `settings` and `page_setup`, writing the pages as PDF to the file at `path`.
/// The operation holds itself until its run has finished, once, and then calls `finished`
/// (if set) once, with whether the file was written. Returns it, borrowed.
WebKitPrintOperation* start_print_operation(WebKitWebView* webview, GtkPrintSettings* settings,
                                            GtkPageSetup* page_setup, const std::string& path,
                                            std::function<void(bool written)> finished = nullptr);

}  // namespace tamvo::print
