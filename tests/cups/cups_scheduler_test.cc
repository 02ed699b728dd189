// The test scheduler itself: it answers, and it does not outlive a test
// process that dies without cleaning up.

#include "cups_scheduler.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tamvo::testing {
namespace {

using namespace std::chrono_literals;

// True while `pid` runs (a zombie no longer counts).
bool running(int pid) {
  // A missing stat file, as for a process already reaped, makes getline fail and the answer false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state letter sits two characters after the last ')', which ends the command name even when
  // the name holds ')' itself; in "42 (cupsd) S ..." close is 9 and line[11] is 'S'.
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(CupsScheduler, AnswersAndPointsClientsAtItself) {
  ASSERT_TRUE(CupsScheduler::available()) << "cupsd is not installed (scripts/setup.sh installs it)";
  std::string root;
  {
    CupsScheduler cups;
    root = cups.root();
    EXPECT_EQ(std::getenv("CUPS_SERVER"), cups.socket_path());
    EXPECT_NE(cups.run("lpstat", {"-r"}).find("scheduler is running"), std::string::npos);
    EXPECT_THROW(cups.add_queue("bad", "nosuchscheme://x"), std::runtime_error);
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(CupsScheduler, StopsWhenTheTestProcessDies) {
  ASSERT_TRUE(CupsScheduler::available()) << "cupsd is not installed (scripts/setup.sh installs it)";
  int fds[2];
  // O_CLOEXEC keeps the write end out of programs the child execs, such as cupsd; otherwise the
  // parent's read loop would not end while they still hold it.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A test process that ends without running any destructor.
    close(fds[0]);
    // Never deleted, and _exit skips destructors, so nothing in this process stops cupsd or
    // removes its folder.
    auto* cups = new CupsScheduler();
    std::string report = std::to_string(cups->pid()) + " " + cups->root();
    (void)!write(fds[1], report.data(), report.size());
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status;
  waitpid(child, &status, 0);
  ASSERT_FALSE(report.empty());
  // stoi stops at the space and gives the pid; the folder is everything after that space.
  int pid = std::stoi(report);
  std::string root = report.substr(report.find(' ') + 1);
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (running(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(running(pid));
  // No destructor ran in the child, so the test removes the folder itself.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tamvo::testing
