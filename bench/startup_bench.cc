// Start-up of the program against the floor (a bare WebKitGTK window
// program): the time from starting the process until its window is mapped on
// a private Xvfb, and the peak resident memory of that (UI) process once the
// window is up. Prints both and their ratios to the floor at the end.

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "xvfb.h"

// posix_spawn gets no inherited environment, so start_once copies this one into each child's
// environment before adding its own settings.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long the process runs after its window is mapped before its peak memory is read.
constexpr auto kSettle = std::chrono::seconds(2);

// One Xvfb shared by every start. It holds a connection that watches the root window for mapped
// top-level windows, and a temporary folder that serves as the programs' home. The destructor
// stops the server, reaps it and deletes the folder.
struct XServer {
  pid_t pid = 0;
  std::string display;
  Display* connection = nullptr;
  std::string home;

  XServer() {
    display = tamvo::bench::start_xvfb("1920x1080x24", &pid);
    connection = XOpenDisplay(display.c_str());
    if (!connection) std::abort();
    // SubstructureNotifyMask on the root window delivers a MapNotify for each window mapped as its
    // child. This is what wait_for_map reads.
    XSelectInput(connection, DefaultRootWindow(connection), SubstructureNotifyMask);
    // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char folder[] = "/tmp/tamvo-bench-XXXXXX";
    home = mkdtemp(folder);
  }

  ~XServer() {
    XCloseDisplay(connection);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::string command = "rm -rf '" + home + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", home.c_str());
  }

  // Waits for a top-level window of a real size to be mapped; false after `limit`.
  bool wait_for_map(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      while (XPending(connection)) {
        XEvent event;
        XNextEvent(connection, &event);
        // Override-redirect windows, such as menus and tooltips, are skipped.
        if (event.type != MapNotify || event.xmap.override_redirect) continue;
        XWindowAttributes attributes;
        // The width test skips small helper windows and waits for a window of real size. The floor
        // program asks for 1280 pixels.
        if (XGetWindowAttributes(connection, event.xmap.window, &attributes) && attributes.width >= 200) return true;
      }
      pollfd fd{ConnectionNumber(connection), POLLIN, 0};
      // Blocks until the X socket has data or 50 ms pass. The deadline is therefore checked at
      // least that often, without busy waiting.
      poll(&fd, 1, 50);
    }
    return false;
  }
};

// A function-local static, so Xvfb starts on the first start_once. Its destructor runs at normal
// exit, and also after std::exit.
XServer& x_server() {
  static XServer server;
  return server;
}

// VmHWM is the peak resident set in kB. strtol skips the blanks after the six-character prefix and
// stops at " kB", so "VmHWM:\t  183420 kB" gives 183420. Returns -1 when the file cannot be read
// or has no such line.
long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

struct Sample {
  double seconds;
  long rss_kib;
};

// One start: process start to window mapped, and the process's peak memory.
Sample start_once(const char* program) {
  XServer& x = x_server();
  // The child gets this process's environment plus settings that point it at the private display
  // and at fresh home, data, cache and config folders.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  const std::vector<std::string> extras{"DISPLAY=" + x.display, "GDK_BACKEND=x11", "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                                   "NO_AT_BRIDGE=1", "HOME=" + x.home, "XDG_DATA_HOME=" + x.home + "/data",
                                   "XDG_CACHE_HOME=" + x.home + "/cache", "XDG_CONFIG_HOME=" + x.home + "/config"};
  for (const std::string& extra : extras) env_text.push_back(extra);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group id of 0 makes the child lead a new group whose id equals its pid. kill(-pid)
  // then reaches the helper processes it spawns as well.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), nullptr};

  // Passing True discards queued events, so a MapNotify left over from an earlier run cannot end
  // this wait early.
  XSync(x.connection, True);  // forget earlier runs' events
  const auto started = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, &attributes, argv, env.data()) != 0) std::abort();
  const bool mapped = x.wait_for_map(std::chrono::seconds(30));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::this_thread::sleep_for(kSettle);
  // Read before the kill: after the process exits, its status file no longer reports VmHWM.
  const long rss = peak_rss_kib(pid);
  // SIGTERM goes to the whole group, but waitpid reaps only the leader. Group members that are
  // still running get SIGKILL after the pause.
  kill(-pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the web processes go
  kill(-pid, SIGKILL);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Cleanup runs before this check, so a failed start leaves no processes behind. std::exit still
  // runs x_server's destructor.
  if (!mapped) {
    std::fprintf(stderr, "%s: no window was mapped\n", program);
    std::exit(1);
  }
  return {seconds, rss};
}

// Filled across iterations, keyed by benchmark name, and read by main after all runs finish.
std::map<std::string, std::vector<Sample>> samples;

void BM_Startup(benchmark::State& state, const char* name, const char* program) {
  for (auto _ : state) {
    Sample s = start_once(program);
    samples[name].push_back(s);
    // With manual time, the reported time covers only spawn to map, not the settle pause or the
    // teardown.
    state.SetIterationTime(s.seconds);
    // Overwritten each iteration, so the report shows the last start's peak.
    state.counters["peak_rss_kib"] = double(s.rss_kib);
  }
}

// Sorts a copy and takes the element at size/2. With five iterations that is index 2, the third
// smallest. An even count gives the upper middle, and an empty list gives 0.
template <class F>
double median(const std::vector<Sample>& list, F field) {
  std::vector<double> values;
  for (const Sample& s : list) values.push_back(field(s));
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Five starts of each program, timed by hand and reported in milliseconds.
  benchmark::RegisterBenchmark("startup/floor", BM_Startup, "floor", STARTUP_FLOOR)
      ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("startup/tamvo", BM_Startup, "tamvo", TAMVO_PROGRAM)
      ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  auto time = [](const Sample& s) { return s.seconds * 1000; };
  // KiB to MiB, e.g. 204800 KiB / 1024 = 200.0 MiB.
  auto rss = [](const Sample& s) { return double(s.rss_kib) / 1024; };
  const auto& floor = samples["floor"];
  const auto& ours = samples["tamvo"];
  // One list is empty when a benchmark filter leaves one program out. The table is then skipped.
  if (floor.empty() || ours.empty()) return 0;
  std::printf("\nmedians            floor      tamvo      ratio\n");
  // Each ratio is ours over the floor: 900 ms against 600 ms prints 1.50.
  std::printf("window mapped  %8.1f ms %8.1f ms %8.2f\n", median(floor, time), median(ours, time),
              median(ours, time) / median(floor, time));
  std::printf("UI peak RSS    %8.1f MiB%8.1f MiB%8.2f\n", median(floor, rss), median(ours, rss),
              median(ours, rss) / median(floor, rss));
  return 0;
}
