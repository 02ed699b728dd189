/*
 * Each getter builds its GTK object on its first call and returns that same pointer on every later
 * call.
 */
#include "platform/print_run/shared_print_setup.h"

namespace tamvo::print {

GtkPrintSettings* shared_print_settings() {
  static GtkPrintSettings* settings = gtk_print_settings_new();
  return settings;
}

GtkPageSetup* shared_page_setup() {
  static GtkPageSetup* setup = gtk_page_setup_new();
  return setup;
}

}  // namespace tamvo::print
