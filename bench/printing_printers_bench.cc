// 2,000 "printers" calls in flight at once on the test CUPS scheduler with 5
// queues (2 capture queues, 2 socket:// queues to loopback listeners, 1 to a
// refusing port), under the common limit of 1,024 open files, as a page that
// floods the command would make them: the time until every call is answered,
// how many answers carried the full list, and the peak counts of the
// process's threads, tool children and open files while they ran.
//
//   <build>/bin/printing_printers_bench [calls]

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cups_scheduler.h"
#include "core/invocation.h"
#include "core/task_runtime.h"
#include "printing/commands.h"
#include "printing/loopback_listener.h"

namespace {

// Entries of a /proc folder, without "." and "..".
int count_entries(const char* path) {
  DIR* dir = opendir(path);
  if (!dir) return 0;
  int n = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(dir);
  return n;
}

// Processes whose parent is this process, other than `except` (the scheduler).
int count_children(int except) {
  const std::string self = std::to_string(getpid());
  DIR* dir = opendir("/proc");
  if (!dir) return 0;
  int n = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || std::atoi(e->d_name) == except) continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // After "pid (name) " come the state and then the parent's id.
    std::size_t state = close + 2, parent = line.find(' ', state) + 1;
    if (line.compare(parent, self.size() + 1, self + " ") == 0) ++n;
  }
  closedir(dir);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  rlimit files{1024, 1024};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1024);
  setrlimit(RLIMIT_NOFILE, &files);

  // Stopped by hand at the end: pool threads may still be about.
  auto* scheduler = new tamvo::testing::CupsScheduler();
  auto& cups = *scheduler;
  std::vector<std::unique_ptr<tamvo::printing::testing::LoopbackListener>> listeners;
  tamvo::printing::testing::RefusingPort refusing;
  for (int i = 0; i < 2; ++i) {
    cups.add_queue("capture_" + std::to_string(i), cups.capture_uri(), "Capture " + std::to_string(i));
    listeners.push_back(std::make_unique<tamvo::printing::testing::LoopbackListener>());
    cups.add_queue("network_" + std::to_string(i), "socket://127.0.0.1:" + std::to_string(listeners.back()->port()));
  }
  cups.add_queue("gone", "socket://127.0.0.1:" + std::to_string(refusing.port()));

  std::mutex mu;
  std::map<std::string, int> answers;
  std::atomic<int> answered{0};
  auto answer = [&](bool ok, std::string body) {
    std::lock_guard lock(mu);
    ++answers[(ok ? "ok " : "error ") + body];
    ++answered;
  };

  std::atomic<bool> sampling{true};
  int peak_threads = 0, peak_children = 0, peak_files = 0;
  std::thread sampler([&] {
    while (sampling) {
      peak_threads = std::max(peak_threads, count_entries("/proc/self/task"));
      peak_children = std::max(peak_children, count_children(cups.pid()));
      peak_files = std::max(peak_files, count_entries("/proc/self/fd"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    // As the command bridge starts each call: a task on the runtime's workers.
    if (!tamvo::TaskRuntime::shared().spawn(
            [answer] { tamvo::printing::printers_command(tamvo::InvocationResolver(answer)); })) {
      std::abort();
    }
  }
  while (answered < calls) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sampling = false;
  sampler.join();

  std::printf("%d \"printers\" calls with 5 queues, open files limited to %llu: all answered in %.2f s\n", calls,
              static_cast<unsigned long long>(files.rlim_cur), seconds);
  std::printf("peak: %d threads, %d tool processes, %d open files (sampled every 2 ms)\n", peak_threads,
              peak_children, peak_files);
  for (const auto& [text, count] : answers) {
    std::printf("%5d x %.160s%s\n", count, text.c_str(), text.size() > 160 ? "..." : "");
  }
  delete scheduler;
  std::fflush(stdout);
  std::_Exit(0);
}
