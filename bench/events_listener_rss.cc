// Memory of the UI process while a page registers many listeners of events
// that are never sent and reloads, round after round: the listeners of each
// document go with it, so the process comes back to where it started.
//
// The bridge and the web view run in this process, as in the program. Two
// kinds of rounds, ten of each: 20000 listeners with short names, and 2000
// with names of 1000 bytes (about the longest allowed). Prints the resident
// memory (VmRSS) after the first load, after one warm-up round of each kind,
// after the rounds, and once more after malloc_trim(0) gave freed heap back.
//   <build>/bin/events_listener_rss_bench      (starts a private Xvfb when DISPLAY is unset)

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_bridge.h"

namespace {

constexpr int kRounds = 10;

long rss_kib() {
  const std::string status = tamvo::bench::read_file("/proc/self/status");
  const auto at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

void spin_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

void wait_loaded(WebKitWebView* view, void (*start)(WebKitWebView*)) {
  bool done = false;
  gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                 if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                               }),
                               &done);
  start(view);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  g_signal_handler_disconnect(view, id);
}

// Registers `count` listeners whose names are `name_bytes` long (at least the number's digits).
bool register_listeners(WebKitWebView* view, int count, int name_bytes) {
  const std::string body = "const pad = 'n'.repeat(" + std::to_string(name_bytes) + " - 8);"
                           "const all = [];"
                           "for (let i = 0; i < " + std::to_string(count) + "; i++)"
                           "  all.push(tamvo.listen(pad + String(i).padStart(8, '0'), () => {}));"
                           "await Promise.all(all);"
                           "return 'ok';";
  const std::string text = tamvo::bench::run_page_function(view, body);
  if (text != "ok") std::fprintf(stderr, "registering failed: %s\n", text.c_str());
  return text == "ok";
}

// One round: the listeners, then a reload that ends their document. The
// resident memory while the listeners were there, or -1 when registering failed.
long one_round(WebKitWebView* view, int count, int name_bytes) {
  if (!register_listeners(view, count, name_bytes)) return -1;
  const long with_listeners = rss_kib();
  wait_loaded(view, [](WebKitWebView* v) { webkit_web_view_reload(v); });
  spin_for(std::chrono::milliseconds(100));
  return with_listeners;
}

}  // namespace

int main() {
  tamvo::bench::ensure_display();
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }

  auto bridge = tamvo::bench::make_bench_bridge();

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "tamvo", tamvo::bench::serve_bench_page, nullptr, nullptr);
  bridge->configure_context(context);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  bridge->attach(view, tamvo::bridge::WebviewIdentity{1, "main", "main", true});
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  wait_loaded(view, [](WebKitWebView* v) { webkit_web_view_load_uri(v, "tamvo://localhost/listeners.html"); });
  spin_for(std::chrono::milliseconds(500));
  const long at_load = rss_kib();

  struct Kind {
    const char* name;
    int count, name_bytes;
  };
  const Kind kinds[] = {{"20000 listeners, 13-byte names", 20000, 13}, {"2000 listeners, 1000-byte names", 2000, 1000}};
  for (const Kind& k : kinds) {
    if (one_round(view, k.count, k.name_bytes) < 0) return 1;  // warm-up
  }
  spin_for(std::chrono::milliseconds(500));
  const long warm = rss_kib();
  std::printf("UI process resident memory (MiB)\n");
  std::printf("  after the first load:           %8.1f\n", at_load / 1024.0);
  std::printf("  after one warm-up round of each: %7.1f\n", warm / 1024.0);
  for (const Kind& k : kinds) {
    long peak = 0;
    for (int i = 0; i < kRounds; ++i) {
      const long with_listeners = one_round(view, k.count, k.name_bytes);
      if (with_listeners < 0) return 1;
      peak = std::max(peak, with_listeners);
    }
    spin_for(std::chrono::milliseconds(500));
    std::printf("  %d rounds of %s: highest with listeners %8.1f, after the rounds %8.1f\n", kRounds, k.name,
                peak / 1024.0, rss_kib() / 1024.0);
  }
  malloc_trim(0);
  std::printf("  after malloc_trim(0):           %8.1f\n", rss_kib() / 1024.0);

  gtk_widget_destroy(window);
  bridge.reset();
  g_object_unref(context);
  return 0;
}
