#include "platform/print_run/pdf_render.h"

#include <gtk/gtkunixprint.h>

#include <memory>
#include <optional>
#include <utility>

namespace tamvo::print {
namespace {

// GTK looks for printers in its print backends; with the file backend alone, its one printer
// ("Print to File", in the user's language) is found at once and no print server is asked.
// Nothing else in the program prints through GTK.
const std::string& file_printer_name() {
  static const std::string name = [] {
    g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
    std::optional<std::string> found;
    // The file backend lists its printer as it loads: the enumeration ends without waiting.
    gtk_enumerate_printers(
        +[](GtkPrinter* printer, gpointer data) -> gboolean {
          auto& first = *static_cast<std::optional<std::string>*>(data);
          if (!first && gtk_printer_is_virtual(printer)) first = gtk_printer_get_name(printer);
          return first.has_value();
        },
        &found, nullptr, TRUE);
    return found.value_or("Print to File");
  }();
  return name;
}

struct Run {
  std::function<void(bool)> finished;
  bool failed = false;
};

void on_failed(WebKitPrintOperation*, GError*, gpointer data) { static_cast<Run*>(data)->failed = true; }

// The operation holds its own reference until its run has finished. A run
// that fails reports "finished" more than once, so the handlers go with the
// first report; it then tells whoever waits for the run.
void on_finished(WebKitPrintOperation* operation, gpointer data) {
  g_signal_handlers_disconnect_by_data(operation, data);
  std::unique_ptr<Run> run(static_cast<Run*>(data));
  g_object_unref(operation);
  if (run->finished) run->finished(!run->failed);
}

}  // namespace

WebKitPrintOperation* start_print_operation(WebKitWebView* webview, GtkPrintSettings* settings,
                                            GtkPageSetup* page_setup, const std::string& path,
                                            std::function<void(bool written)> finished) {
  GtkPrintSettings* to_file = gtk_print_settings_copy(settings);
  gtk_print_settings_set_printer(to_file, file_printer_name().c_str());
  gtk_print_settings_set(to_file, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  gtk_print_settings_set(to_file, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);

  WebKitPrintOperation* operation = webkit_print_operation_new(webview);
  webkit_print_operation_set_print_settings(operation, to_file);
  webkit_print_operation_set_page_setup(operation, page_setup);
  g_object_unref(to_file);
  auto* run = new Run{std::move(finished)};
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), run);
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), run);
  webkit_print_operation_print(operation);
  return operation;
}

}  // namespace tamvo::print
