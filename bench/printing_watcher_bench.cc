// The printer watcher's CPU use on the test CUPS scheduler with 10 queues
// (5 capture queues, 5 socket:// queues to loopback listeners, so that every
// pass also probes): the watcher runs as it does in the program, on its own
// thread with its 3 s pause, for 60 s (or the seconds given as the first
// argument); its CPU time, with the lpstat runs it reaps, as a share of one core.
//
//   <build>/bin/printing_watcher_bench [seconds]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "cups_scheduler.h"
#include "core/thread.h"
#include "printing/commands.h"
#include "printing/loopback_listener.h"
#include "printing_bench_app.h"

namespace {

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  // Stopped by hand at the end: the process leaves with its watcher running.
  auto* scheduler = new tamvo::testing::CupsScheduler();
  auto& cups = *scheduler;
  std::vector<std::unique_ptr<tamvo::printing::testing::LoopbackListener>> listeners;
  for (int i = 0; i < 5; ++i) {
    cups.add_queue("capture_" + std::to_string(i), cups.capture_uri(), "Capture " + std::to_string(i));
    listeners.push_back(std::make_unique<tamvo::printing::testing::LoopbackListener>());
    cups.add_queue("network_" + std::to_string(i), "socket://127.0.0.1:" + std::to_string(listeners.back()->port()));
  }

  auto app = std::make_shared<tamvo::bench::BenchApplication>();
  const double self_before = cpu_seconds(RUSAGE_SELF);
  const double children_before = cpu_seconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  auto started = tamvo::spawn_detached_thread([app] { tamvo::printing::watch_printers(app); }, "printer-watcher");
  if (!started) {
    std::fprintf(stderr, "the watcher did not start: %s\n", started.error().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double self = cpu_seconds(RUSAGE_SELF) - self_before;
  const double children = cpu_seconds(RUSAGE_CHILDREN) - children_before;

  std::printf("watcher over %.1f s with 10 queues: %.2f%% of one core (program %.2f%%, lpstat %.2f%%), %d event(s)\n",
              wall, 100 * (self + children) / wall, 100 * self / wall, 100 * children / wall, app->page_events.load());
  // The watcher thread never ends; the process does, without running the
  // destructors that the watcher may still be using.
  std::fflush(stdout);
  delete scheduler;
  std::_Exit(0);
}
