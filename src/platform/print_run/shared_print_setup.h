#pragma once
// The application's one set of print settings and page setup. Every print
// job works on copies; nothing changes these. Main thread only.

#include <gtk/gtk.h>

namespace tamvo::print {

/// The application's print settings, made on first use; owned by the application.
GtkPrintSettings* shared_print_settings();

/// The application's page setup, made on first use; owned by the application.
GtkPageSetup* shared_page_setup();

}  // namespace tamvo::print
