// "print_page" on a capture queue of the test CUPS scheduler, from the call to
// its null answer: the whole command (window and argument checks, printer
// look-up with lpstat, the job on the main thread with a real WebKitGTK web
// view under the display in DISPLAY). 20 calls; the median is the figure.
// Each call's job is let to arrive at the queue before the next one starts;
// that wait is not timed.
//
//   xvfb-run -a <build>/bin/printing_print_page_bench

#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

#include "cups_scheduler.h"
#include "platform/print_run/native_webview.h"
#include "printing/commands.h"
#include "printing_bench_app.h"

namespace {

using namespace std::chrono;

tamvo::testing::CupsScheduler* cups = nullptr;
WebKitWebView* webview = nullptr;
std::shared_ptr<tamvo::bench::BenchApplication> app;

void pump_until(const std::function<bool()>& done) {
  auto deadline = steady_clock::now() + seconds(60);
  while (!done() && steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

bool set_up() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no X display (run under xvfb-run)\n");
    return false;
  }
  cups = new tamvo::testing::CupsScheduler();
  cups->add_queue("front_desk", cups->capture_uri(), "Front Desk");

  GtkWidget* window = gtk_offscreen_window_new();
  webview = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  gtk_widget_show_all(window);
  static bool loaded = false;
  g_signal_connect(webview, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) loaded = true;
                   }),
                   nullptr);
  webkit_web_view_load_html(webview, "<h1>Benchmark page</h1><p>One page of text.</p>", "about:blank");
  pump_until([] { return loaded; });

  app = std::make_shared<tamvo::bench::BenchApplication>();
  app->with_webview_fn = [](std::uint64_t, std::function<void(tamvo::NativeWebview&)> work) {
    return app->post_to_main_thread([work = std::move(work)] {
      auto native = tamvo::make_native_webview(webview);
      work(*native);
    });
  };
  return loaded;
}

void BM_PrintPageToNull(benchmark::State& state) {
  for (auto _ : state) {
    const std::size_t before = cups->wait_for_captured(0, milliseconds(0)).size();
    std::atomic<bool> answered{false};
    std::string body;
    tamvo::CommandInvocation call;
    call.command = "print_page";
    call.webview = {1, "main", "main", true};
    call.body = nlohmann::json::parse(R"({"printer":"Front Desk","paper":{"widthMm":210,"heightMm":297,"marginMm":10}})");
    call.resolver = tamvo::InvocationResolver([&](bool ok, std::string b) {
      body = ok ? b : "error " + b;
      answered = true;
    });
    auto start = steady_clock::now();
    tamvo::printing::print_page_command(app, std::move(call));
    pump_until([&] { return answered.load(); });
    state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
    if (body != "null") {
      state.SkipWithError(("answer: " + body).c_str());
      return;
    }
    pump_until([&] { return cups->wait_for_captured(before + 1, milliseconds(0)).size() > before; });
  }
}
BENCHMARK(BM_PrintPageToNull)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!set_up()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  app.reset();
  delete cups;
  return 0;
}
