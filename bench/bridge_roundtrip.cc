// Round trip of a page call through the command bridge against the web view's
// own bare message round trip, in the same run, web view and page.
//
// The page awaits, one after the other, calls of an allowed trivial command
// ("plugin:event|unlisten" of a listener that does not exist: decoded, key
// and permission checked, answered null by the event plugin) and bare script
// messages answered by the UI process with a reply, in alternating blocks.
// The page's clock is too coarse (1 ms) for this, so the program's steady
// clock times them: while the page waits for each answer before the next
// call, the time between two calls arriving is one whole round trip
// (program -> page -> program). 1000 round trips of each kind; prints the
// median and p99 of both and their ratios.
//   <build>/bin/bridge_roundtrip_bench      (starts a private Xvfb when DISPLAY is unset)

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "acl/authority.h"
#include "platform/bridge/bridge.h"

extern char** environ;

namespace {

constexpr int kBlocks = 10;
constexpr int kRoundTripsPerBlock = 100;

using Clock = std::chrono::steady_clock;

// Arrival times of the calls, by kind: 0 the bridge, 1 the bare message.
std::vector<Clock::time_point> arrivals[2];
int current_kind = -1;
std::vector<double> round_trips[2];

void arrived(int kind) {
  const auto now = Clock::now();
  if (kind != current_kind) {  // a new block: its first call follows the other kind's last
    current_kind = kind;
    arrivals[kind].clear();
  }
  if (!arrivals[kind].empty()) {
    round_trips[kind].push_back(std::chrono::duration<double, std::micro>(now - arrivals[kind].back()).count());
  }
  arrivals[kind].push_back(now);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private X server when there is no display.
void ensure_display() {
  if (const char* d = g_getenv("DISPLAY"); d && *d) return;
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  g_setenv("DISPLAY", (":" + number).c_str(), TRUE);
  static pid_t server = pid;
  std::atexit([] { kill(server, SIGTERM); });
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  static const std::string page = "<!doctype html><html><body>bench</body></html>";
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

// The page's part: blocks of calls, each awaited before the next.
const char* kMeasure = R"JS(
  const bridge = () => tamvo.invoke("plugin:event|unlisten", { event: "bench", eventId: 1 });
  const bare = () => window.webkit.messageHandlers.bench.postMessage("ping");
  const run = async (fn, n) => { for (let i = 0; i < n; i++) await fn(); };
  for (let block = 0; block < BLOCKS; block++) {
    await run(bridge, CALLS);
    await run(bare, CALLS);
  }
  return true;
)JS";

struct Stats {
  double median, p99;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1) + 0.5)]; };
  return {at(0.5), at(0.99)};
}

}  // namespace

int main() {
  ensure_display();
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }

  auto authority = tamvo::acl::build_permission_authority(
      tamvo::acl::HostTexts{"https://web.morlo.test", "https://web.morlo.test/", "tamvo.test", "morlo.test"});
  const std::string core = read_file(std::string(TAMVO_PAGE_API_DIR) + "/core.js");
  tamvo::bridge::BridgeConfig config;
  config.authority = &authority;
  config.frontend_url = "https://web.morlo.test/";
  config.page_scripts = {core};
  config.extension_dir = TAMVO_EXTENSION_DIR;
  auto bridge = tamvo::bridge::Bridge::create(std::move(config));

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "tamvo", serve, nullptr, nullptr);
  bridge->configure_context(context);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // Sees each call before the bridge does, and lets it through.
  g_signal_connect(view, "user-message-received", G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* m, gpointer) {
                     if (g_strcmp0(webkit_user_message_get_name(m), "tamvo.call") == 0) arrived(0);
                     return FALSE;
                   }),
                   nullptr);
  bridge->attach(view, tamvo::bridge::WebviewIdentity{1, "main", "main", true});

  // The web view's own round trip: a script message answered with a reply.
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     arrived(1);
                     webkit_script_message_reply_return_value(reply, value);
                     return TRUE;
                   }),
                   nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                   }),
                   &loaded);
  webkit_web_view_load_uri(view, "tamvo://localhost/bench.html");
  while (!loaded) g_main_context_iteration(nullptr, TRUE);

  std::string body = kMeasure;
  // A warm-up block first; each block has one call more than its round trips.
  for (auto [name, value] : {std::pair{"BLOCKS", kBlocks + 1}, std::pair{"CALLS", kRoundTripsPerBlock + 1}}) {
    const std::string text(name);
    for (auto at = body.find(text); at != std::string::npos; at = body.find(text)) {
      body.replace(at, text.size(), std::to_string(value));
    }
  }
  body = "return JSON.stringify(await (async () => {" + body + "})());";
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

  const std::size_t expected = static_cast<std::size_t>((kBlocks + 1) * kRoundTripsPerBlock);
  if (result.text != "true" || round_trips[0].size() != expected || round_trips[1].size() != expected) {
    std::fprintf(stderr, "measurement failed: %s (%zu, %zu round trips)\n", result.text.c_str(),
                 round_trips[0].size(), round_trips[1].size());
    return 1;
  }
  for (auto& kind : round_trips) kind.erase(kind.begin(), kind.begin() + kRoundTripsPerBlock);  // warm-up
  const Stats bridge_stats = stats(round_trips[0]);
  const Stats bare_stats = stats(round_trips[1]);
  std::printf("round trip page -> program -> page, %d of each (microseconds)\n", kBlocks * kRoundTripsPerBlock);
  std::printf("  command bridge (plugin:event|unlisten): median %8.1f   p99 %8.1f\n", bridge_stats.median,
              bridge_stats.p99);
  std::printf("  bare script message with reply:         median %8.1f   p99 %8.1f\n", bare_stats.median,
              bare_stats.p99);
  std::printf("  ratio bridge / bare:                    median %8.2f   p99 %8.2f\n",
              bridge_stats.median / bare_stats.median, bridge_stats.p99 / bare_stats.p99);

  gtk_widget_destroy(window);
  bridge.reset();
  g_object_unref(context);
  return 0;
}
