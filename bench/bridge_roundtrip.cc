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
// median and p99 of both and their ratios. On a busy machine the times follow
// the scheduler more than the work, so it also prints the processor time that
// the program and its web process spent per round trip of each kind (all their
// threads, from the kernel's scheduler statistics, read at each change of block).
//   <build>/bin/bridge_roundtrip_bench      (starts a private Xvfb when DISPLAY is unset)

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_bridge.h"

namespace {

constexpr int kBlocks = 10;
constexpr int kRoundTripsPerBlock = 100;

using Clock = std::chrono::steady_clock;

// Nanoseconds on a processor of the threads of process `pid` (0: none): its main thread
// only, or every thread.
std::uint64_t cpu_ns(pid_t pid, bool main_only) {
  if (pid <= 0) return 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  std::uint64_t total = 0;
  if (DIR* tasks = opendir(dir.c_str())) {
    while (dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.' || (main_only && std::to_string(pid) != task->d_name)) continue;
      std::ifstream stat(dir + "/" + task->d_name + "/schedstat");
      std::uint64_t ns = 0;
      if (stat >> ns) total += ns;
    }
    closedir(tasks);
  }
  return total;
}

// The web process: the child of this program named so.
pid_t web_process() {
  pid_t found = 0;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string pid, name;
      char state = 0;
      pid_t parent = 0;
      if (stat >> pid >> name >> state >> parent && parent == getpid() && name.starts_with("(WebKitWebProces")) {
        found = static_cast<pid_t>(std::stol(pid));
      }
    }
    closedir(proc);
  }
  return found;
}

pid_t web_pid = 0;
// By kind: the processor time of the program's and the web process's main threads, and of all their threads.
double main_cpu_us[2] = {0, 0}, all_cpu_us[2] = {0, 0};
std::uint64_t main_mark = 0, all_mark = 0;

// Arrival times of the calls, by kind: 0 the bridge, 1 the bare message.
std::vector<Clock::time_point> arrivals[2];
int current_kind = -1;
std::vector<double> round_trips[2];

void arrived(int kind) {
  const auto now = Clock::now();
  if (kind != current_kind) {  // a new block: its first call follows the other kind's last
    const std::uint64_t main_cpu = cpu_ns(getpid(), true) + cpu_ns(web_pid, true);
    const std::uint64_t all_cpu = cpu_ns(getpid(), false) + cpu_ns(web_pid, false);
    // The block that ends (after the warm-up one) spent what went since its start.
    if (current_kind >= 0 && main_mark != 0 && round_trips[current_kind].size() > kRoundTripsPerBlock) {
      main_cpu_us[current_kind] += static_cast<double>(main_cpu - main_mark) / 1000.0;
      all_cpu_us[current_kind] += static_cast<double>(all_cpu - all_mark) / 1000.0;
    }
    main_mark = main_cpu;
    all_mark = all_cpu;
    current_kind = kind;
    arrivals[kind].clear();
  }
  if (!arrivals[kind].empty()) {
    round_trips[kind].push_back(std::chrono::duration<double, std::micro>(now - arrivals[kind].back()).count());
  }
  arrivals[kind].push_back(now);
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

  web_pid = web_process();
  std::string body = kMeasure;
  // A warm-up block first; each block has one call more than its round trips.
  for (auto [name, value] : {std::pair{"BLOCKS", kBlocks + 1}, std::pair{"CALLS", kRoundTripsPerBlock + 1}}) {
    const std::string text(name);
    for (auto at = body.find(text); at != std::string::npos; at = body.find(text)) {
      body.replace(at, text.size(), std::to_string(value));
    }
  }
  body = "return JSON.stringify(await (async () => {" + body + "})());";
  const std::string text = tamvo::bench::run_page_function(view, body);

  const std::size_t expected = static_cast<std::size_t>((kBlocks + 1) * kRoundTripsPerBlock);
  if (text != "true" || round_trips[0].size() != expected || round_trips[1].size() != expected) {
    std::fprintf(stderr, "measurement failed: %s (%zu, %zu round trips)\n", text.c_str(),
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
  if (web_pid > 0) {
    // The last bare block ends with the page's answer, not with a change of block: blocks
    // counted, one fewer bare one.
    std::printf("processor time per round trip, program and web process (microseconds)\n");
    for (auto [what, cpu_us] : {std::pair{"main threads", main_cpu_us}, std::pair{"all threads ", all_cpu_us}}) {
      const double bridge_cpu = cpu_us[0] / (kBlocks * (kRoundTripsPerBlock + 1));
      const double bare_cpu = cpu_us[1] / ((kBlocks - 1) * (kRoundTripsPerBlock + 1));
      std::printf("  %s: command bridge %7.1f   bare script message %7.1f   ratio %5.2f   difference %6.1f\n",
                  what, bridge_cpu, bare_cpu, bridge_cpu / bare_cpu, bridge_cpu - bare_cpu);
    }
  } else {
    std::printf("processor time: the web process was not found\n");
  }

  gtk_widget_destroy(window);
  bridge.reset();
  g_object_unref(context);
  return 0;
}
