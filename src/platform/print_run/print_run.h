#pragma once
// One silent print of a web view's page on a CUPS queue: WebKit draws the
// page into a PDF file of its own while the web view's navigations wait, and
// the file then goes to the queue from the blocking pool. Main thread only.

#include <chrono>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "core/print_session.h"

namespace tamvo::print {

/// How long a print waits for WebKit to draw its pages before nothing is printed.
inline constexpr std::chrono::seconds kDrawTimeout{30};

/// A length in points with two decimals ("596.41"), as custom paper sizes are named.
std::string points_text(double points);

/// Prints `webview`'s page on `queue` with these settings and page setup (copied). `drawn`
/// (if set) is called once when WebKit's print operation has ended, so that another may
/// start; `ended` once with the outcome: HandedOver once the queue took the document, else
/// NotPrinted (the file could not be made or drawn, another document came into the web view
/// or `document_shows` said no while it was drawn, no drawing within kDrawTimeout, `clearance`
/// said no, or the queue did not take it). Both on the main thread; `ended` never inside this
/// call. The drawn file waits for `clearance` (null: none) before it goes to the queue.
void start_print_run(WebKitWebView* webview, std::string queue, GtkPrintSettings* settings, GtkPageSetup* page_setup,
                     std::function<bool()> document_shows, Clearance clearance, std::function<void()> drawn,
                     std::function<void(RunEnd)> ended);

}  // namespace tamvo::print
