#pragma once
// Helpers of the benchmarks that run a web view in their own process: a
// private X server when there is none, files read whole, and a page served
// on the app's own scheme.

#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "xvfb.h"

namespace tamvo::bench {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private X server when there is no display.
inline void ensure_display() {
  if (const char* d = g_getenv("DISPLAY"); d && *d) return;
  pid_t pid = 0;
  const std::string display = start_xvfb("1280x1024x24", &pid);
  g_setenv("DISPLAY", display.c_str(), TRUE);
  static pid_t server = pid;
  std::atexit([] { kill(server, SIGTERM); });
}

// Serves one small page for every request of the scheme it is registered for.
inline void serve_bench_page(WebKitURISchemeRequest* request, gpointer) {
  static const std::string page = "<!doctype html><html><body>bench</body></html>";
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

// Runs an async function body in the page's main world and waits for its
// answer as text (JavaScript's String of it), or "error: …".
inline std::string run_page_function(WebKitWebView* view, const std::string& body) {
  struct Result {
    bool done = false;
    std::string text;
  } result;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (value) {
          char* s = jsc_value_to_string(value);
          r->text = s;
          g_free(s);
          g_object_unref(value);
        } else {
          r->text = std::string("error: ") + (error ? error->message : "?");
        }
        if (error) g_error_free(error);
        r->done = true;
      },
      &result);
  while (!result.done) g_main_context_iteration(nullptr, TRUE);
  return result.text;
}

}  // namespace tamvo::bench
