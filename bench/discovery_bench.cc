// Printer discovery on a private CUPS scheduler with 20 socket:// queues to
// loopback listeners: (a) all reachable, (b) five that never answer, each
// against the floor of the three bare lpstat runs; and make_raw_printer on a
// mixed set of device URIs, in records per second. Prints the times and the
// ratios to the floor at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cups_scheduler.h"
#include "printing/cups_printers.h"
#include "printing/loopback_listener.h"
#include "printing/presence.h"
#include "printing/raw_printer.h"
#include "printing/run_command.h"

namespace {

using namespace tamvo::printing;
using tamvo::testing::CupsScheduler;

// Each queue gets its own reachable listener, and discover expects exactly this many printers
// back, so any other queue on the scheduler makes every discovery run fail.
constexpr int kQueues = 20;
// The first kSilent queues are the ones rerouted; route_silent indexes listeners and silent by the
// same i, so this must not exceed kQueues.
constexpr int kSilent = 5;

// The scheduler and the printers behind its queues, for the whole run.
struct Setup {
  CupsScheduler cups;
  std::vector<std::unique_ptr<testing::LoopbackListener>> listeners;
  std::vector<std::unique_ptr<testing::SilentListener>> silent;
  // Tracks the current routing so that route_silent runs lpadmin only when the mode actually
  // changes.
  bool silent_routed = false;

  // The silent listeners are created up front but no queue points at them until
  // route_silent(true).
  Setup() {
    for (int i = 0; i < kQueues; ++i) {
      listeners.push_back(std::make_unique<testing::LoopbackListener>());
      cups.add_queue(queue(i), uri(listeners.back()->port()));
    }
    for (int i = 0; i < kSilent; ++i) silent.push_back(std::make_unique<testing::SilentListener>());
  }
  // For i below 900 the number has three digits, e.g. i = 7 gives "bench_107".
  static std::string queue(int i) { return "bench_" + std::to_string(100 + i); }
  static std::string uri(std::uint16_t port) { return "socket://127.0.0.1:" + std::to_string(port); }

  // Points the first five queues at listeners that never answer, or back.
  void route_silent(bool on) {
    if (silent_routed == on) return;
    for (int i = 0; i < kSilent; ++i) {
      // Rewrites each queue's device URI in place: with on, queue i points at silent[i]'s port;
      // otherwise it points back at the listener it was created with.
      cups.run("lpadmin", {"-p", queue(i), "-v", uri(on ? silent[i]->port() : listeners[i]->port())});
    }
    silent_routed = on;
  }
};

// Set in main before any benchmark runs and cleared after Shutdown; the benchmarks dereference it
// without a check.
Setup* setup = nullptr;

std::size_t count_offline(const std::vector<Printer>& printers) {
  std::size_t n = 0;
  // The comparison yields a bool that adds as 0 or 1.
  for (const auto& p : printers) n += p.status == PrinterStatus::Offline;
  return n;
}

// The floor: the three lpstat listings run as separate commands, with no parsing, against which
// the discovery times are set.
void BM_LpstatFloor(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_command("lpstat", {"-d"}));
    benchmark::DoNotOptimize(run_command("lpstat", {"-v"}));
    benchmark::DoNotOptimize(run_command("lpstat", {"-l", "-p"}));
  }
}

void discover(benchmark::State& state, bool with_silent) {
  // Runs before the timed loop, so any lpadmin cost of switching modes stays out of the
  // measurement.
  setup->route_silent(with_silent);
  const std::size_t want_offline = with_silent ? kSilent : 0;
  for (auto _ : state) {
    auto printers = finalize_printers(list_cups_printers().value());
    // Each result is checked: all kQueues printers, and exactly five offline when rerouted, none
    // otherwise.
    if (printers.size() != kQueues || count_offline(printers) != want_offline) {
      state.SkipWithError("unexpected printer list");
      // SkipWithError does not leave the loop by itself, so the loop is left here.
      break;
    }
    benchmark::DoNotOptimize(printers);
  }
}

void BM_DiscoveryAllReachable(benchmark::State& state) { discover(state, false); }
void BM_DiscoveryFiveTimeOut(benchmark::State& state) { discover(state, true); }

void BM_MakeRawPrinter(benchmark::State& state) {
  const DeviceUriMap uris = {
      {"ipp", "ipp://user@printer.example:8631/ipp/print"},
      {"socket", "socket://[fe80::1]:9101"},
      {"lpd", "lpd://10.0.0.7:99999/queue"},
      {"dnssd", "dnssd://Office%20Jet%20Pro._ipp._tcp.local./?uuid=1234"},
      {"usb", "usb://HP/LaserJet%20200?serial=CN1234&interface=1"},
      {"smb", "smb://server/share"},
      {"file", "file:///dev/null"},
      {"other", "beh://1/3/5/socket://h"},
  };
  // Nine queues against eight URIs: "unlisted" has no device URI, so that case is timed too.
  const std::vector<LpstatQueue> queues = {
      {"ipp", "Office Laser", {}, PrinterStatus::Ready},
      {"socket", "", {"media-empty-error", "toner-low"}, PrinterStatus::Busy},
      {"lpd", "Lab", {"offline-report"}, PrinterStatus::Ready},
      {"dnssd", "Office Jet", {}, PrinterStatus::Ready},
      {"usb", "", {"cover-open-report-report"}, PrinterStatus::Ready},
      {"smb", "Shared", {}, PrinterStatus::Offline},
      {"file", "PDF", {}, PrinterStatus::Ready},
      {"other", "", {"none"}, PrinterStatus::Ready},
      {"unlisted", "", {}, PrinterStatus::Ready},
  };
  // Marks the "ipp" record as the default, so one record in nine takes that path.
  const std::optional<std::string> default_queue = "ipp";
  std::size_t i = 0;
  for (auto _ : state) {
    // The copy of the queue is part of each call's cost: the call consumes it.
    auto printer = make_raw_printer(queues[i], uris, default_queue);
    benchmark::DoNotOptimize(printer);
    // Cycles through the nine queues; over 1,000,000 iterations each is built about 111,111 times.
    if (++i == queues.size()) i = 0;
  }
  // Produces the items_per_second counter that the reporter stores and print_summary prints as
  // records/s.
  state.SetItemsProcessed(state.iterations());
}

// Real time because the work happens in lpstat child processes and the scheduler, which this
// thread's processor time would not count.
BENCHMARK(BM_LpstatFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_DiscoveryAllReachable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_DiscoveryFiveTimeOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MakeRawPrinter)->Iterations(1000000);

// Keeps the real time of each run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Aggregate rows and failed runs are skipped, so a failed discovery leaves its time at 0 in
      // the summary.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // The adjusted time is per iteration in the run's unit, e.g. 3,000,000 in kNanosecond gives
      // 3 ms.
      times_ms[run.benchmark_name()] = run.GetAdjustedRealTime() * multiplier_to_ms(run.time_unit);
      if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) {
        rates[run.benchmark_name()] = it->second.value;
      }
    }
  }
  static double multiplier_to_ms(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-6;
      case benchmark::kMicrosecond: return 1e-3;
      case benchmark::kMillisecond: return 1.0;
      case benchmark::kSecond: return 1e3;
    }
    // Reached only for a unit the switch does not list.
    return 1.0;
  }
  std::map<std::string, double> times_ms;
  std::map<std::string, double> rates;
};

void print_summary(const SummaryReporter& r) {
  // Matches by prefix because the reported names carry suffixes such as
  // "/iterations:20/real_time"; a missing benchmark yields 0.
  auto find = [&](const std::string& prefix) -> double {
    for (const auto& [name, ms] : r.times_ms) {
      if (name.starts_with(prefix)) return ms;
    }
    return 0;
  };
  double floor = find("BM_LpstatFloor");
  double reachable = find("BM_DiscoveryAllReachable");
  double silent = find("BM_DiscoveryFiveTimeOut");
  std::printf("\nSummary (%d socket:// queues)\n", kQueues);
  std::printf("  three bare lpstat runs:         %8.1f ms\n", floor);
  // A floor of 0 (skipped or failed) would make the ratios divide by zero, so those lines are left
  // out.
  if (floor > 0) {
    std::printf("  discovery, all reachable:       %8.1f ms  (%.2f x the floor)\n", reachable, reachable / floor);
    std::printf("  discovery, %d time out:          %8.1f ms  (%.2f x the floor)\n", kSilent, silent, silent / floor);
  }
  for (const auto& [name, rate] : r.rates) {
    if (name.starts_with("BM_MakeRawPrinter")) std::printf("  make_raw_printer:          %13.0f records/s\n", rate);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Checked before Setup, whose constructor starts the scheduler and adds the queues.
  if (!CupsScheduler::available()) {
    std::fprintf(stderr, "cupsd is not installed\n");
    return 1;
  }
  // Lives on main's stack until return, past Shutdown, so setup stays valid while any benchmark
  // can run.
  Setup scheduler;
  setup = &scheduler;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter);
  benchmark::Shutdown();
  setup = nullptr;
  return 0;
}
