#include "printing/probes.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/panic.h"
#include "printing/fd_hog.h"
#include "printing/loopback_listener.h"
#include "printing/probe_pool.h"
#include "printing/resource_shortage.h"
#include "printing/scripted_tools.h"

namespace tamvo::printing {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackListener;
using testing::RefusingPort;
using testing::ScriptedTools;

// Submits one probe to the pool of the process, as a discovery does, and returns its report.
template <class Submit>
std::optional<ProbeReport> report_of(Submit submit) {
  auto [sender, receiver] = make_probe_channel<ProbeReport>();
  std::string error;
  EXPECT_TRUE(submit(std::move(sender), error)) << error;
  auto got = receiver.receive_until(std::chrono::steady_clock::now() + 30s);
  EXPECT_EQ(receiver.receive_until(std::chrono::steady_clock::now() + 30s).status, RecvStatus::Disconnected);
  return got.value;
}

std::optional<ProbeReport> endpoints_report(std::vector<Endpoint> endpoints, std::size_t index) {
  return report_of([&](Sender<ProbeReport> s, std::string& error) {
    return submit_endpoints_probe(ProbePool::shared(), std::move(endpoints), std::move(s), index, error);
  });
}

std::optional<ProbeReport> bonjour(std::string instance, std::string type, std::size_t index = 3) {
  return report_of([&](Sender<ProbeReport> s, std::string& error) {
    return submit_bonjour_probe(ProbePool::shared(), instance, type, std::move(s), index, error);
  });
}

bool process_exists(const std::string& pid) { return std::filesystem::exists("/proc/" + pid); }

TEST(ProbeEndpoints, FirstRefusesSecondAccepts) {
  RefusingPort refusing;
  LoopbackListener listener;
  auto report = endpoints_report({{"127.0.0.1", refusing.port()}, {"127.0.0.1", listener.port()}}, 5);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->index, 5u);
  EXPECT_TRUE(report->reachable);
}

TEST(ProbeEndpoints, NoneAnswersOrNoneGiven) {
  RefusingPort refusing;
  auto refused = endpoints_report({{"127.0.0.1", refusing.port()}}, 1);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->reachable);
  auto empty = endpoints_report({}, 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->index, 2u);
  EXPECT_FALSE(empty->reachable);
}

TEST(Probes, AProbeThatRunsOutOfFilesReportsItselfStarved) {
  ScriptedTools tools;
  LoopbackListener listener;
  tools.add("dns-sd", "echo 'Office._ipp._tcp.local. can be reached at 127.0.0.1.:" + std::to_string(listener.port()) +
                          " (interface 1)'\nexec sleep 30");
  const std::vector<Endpoint> endpoints = {{"127.0.0.1", listener.port()}, {"localhost", listener.port()}};
  // With files to spare, the same probes reach the listener. (Run first, the
  // sanitizers' type checks of these calls need no descriptor under the hog.)
  auto reached = endpoints_report(endpoints, 1);
  ASSERT_TRUE(reached);
  EXPECT_TRUE(reached->reachable);
  EXPECT_FALSE(reached->starved);
  auto resolved = bonjour("Office", "_ipp._tcp", 2);
  ASSERT_TRUE(resolved);
  EXPECT_TRUE(resolved->reachable);

  std::optional<ProbeReport> network, bonjour_report;
  {
    testing::FdHog hog;  // no socket and no pipe for the tool
    network = endpoints_report(endpoints, 1);
    bonjour_report = bonjour("Office", "_ipp._tcp", 2);
  }
  ASSERT_TRUE(network && bonjour_report);
  EXPECT_EQ(network->index, 1u);
  EXPECT_TRUE(network->starved);
  EXPECT_FALSE(network->reachable);
  EXPECT_EQ(bonjour_report->index, 2u);
  EXPECT_TRUE(bonjour_report->starved);
}

TEST(ProbeBonjour, ResolvesWithDnsSdThenConnects) {
  ScriptedTools tools;
  LoopbackListener listener;
  tools.add("dns-sd",
            "dir=$(dirname \"$0\")\n"
            "printf '%s|' \"$@\" > \"$dir/args\"\n"
            "echo $$ > \"$dir/pid\"\n"
            "echo 'Lookup Office Jet._ipp._tcp.local.'\n"
            "echo 'Office\\032Jet._ipp._tcp.local. can be reached at 127.0.0.1.:" +
                std::to_string(listener.port()) + " (interface 1)'\n"
            "exec sleep 30");
  auto report = bonjour("Office Jet", "_ipp._tcp", 4);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->index, 4u);
  EXPECT_TRUE(report->reachable);
  EXPECT_EQ(tools.dir().read("args"), "-L|Office Jet|_ipp._tcp|local.|");
  EXPECT_EQ(listener.wait_for_closed(1, 10s).size(), 1u);
  // The tool was killed and reaped: no process, not even a zombie, is left.
  std::string pid = tools.dir().read("pid");
  pid.pop_back();
  EXPECT_FALSE(process_exists(pid));
}

TEST(ProbeBonjour, SilentToolIsKilledAndReaped) {
  ScriptedTools tools;
  tools.add("dns-sd", "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 30");
  auto report = bonjour("P", "_ipp._tcp");
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->reachable);
  std::string pid = tools.dir().read("pid");
  ASSERT_FALSE(pid.empty());
  pid.pop_back();
  EXPECT_FALSE(process_exists(pid));
}

// An instance name decoded from "%00" holds a NUL byte, which no program
// argument can carry: the tool is not run with a shortened name, which would
// look up another service.
TEST(ProbeBonjour, InstanceWithANulByteIsNotLookedUp) {
  ScriptedTools tools;
  LoopbackListener listener;
  tools.add("dns-sd", "echo \"$2\" >> \"$(dirname \"$0\")/looked-up\"\n"
                      "echo 'x can be reached at 127.0.0.1:" + std::to_string(listener.port()) + "'\nexec sleep 30");
  auto report = bonjour(std::string("Other\0Office", 12), "_ipp._tcp");
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->reachable);
  EXPECT_EQ(tools.dir().read("looked-up"), "");
}

TEST(ProbeBonjour, UnusableAnswersAreUnreachable) {
  LoopbackListener listener;
  RefusingPort refusing;
  const std::string good = "P can be reached at 127.0.0.1:" + std::to_string(listener.port());
  const std::string scripts[] = {
      // Output ends without an endpoint.
      "echo 'P can be reached at nowhere'",
      // A line that is not UTF-8 ends the reading; the valid line after it is never used.
      "printf 'bad \\377\\n" + good + "\\n'; exec sleep 30",
      // The tool fails at once.
      "exit 3",
      // An endpoint that refuses.
      "echo 'P can be reached at 127.0.0.1:" + std::to_string(refusing.port()) + "'; exec sleep 30",
  };
  for (const auto& script : scripts) {
    ScriptedTools tools;
    tools.add("dns-sd", script);
    auto report = bonjour("P", "_ipp._tcp");
    ASSERT_TRUE(report) << script;
    EXPECT_FALSE(report->reachable) << script;
  }
  EXPECT_TRUE(listener.wait_for_closed(0, 0ms).empty());
}

// As a user of its own (no other task counts against its limit; "nobody"
// where no such user can be taken) with room for two tasks: this one and the
// "dns-sd" child, so that no thread could start. The probe that a pool thread
// runs starts none: it reads the tool's output itself, answers, and leaves no
// child behind, not even a zombie. Ends with 7 then, else with 8 (a child left)
// or 9 (the silent tool's printer counted as reachable).
[[noreturn]] void bonjour_probe_without_threads(const std::string& tool_dir) {
  chmod(tool_dir.c_str(), 0755);
  const auto own = static_cast<uid_t>(1900000000 + getpid() % 100000);
  if (setgid(own) != 0 && setgid(65534) != 0) _exit(2);
  if (setuid(own) != 0 && setuid(65534) != 0) _exit(2);
  rlimit two{2, 2};
  if (setrlimit(RLIMIT_NPROC, &two) != 0) _exit(3);
  try {
    if (bonjour_reachable("P", "_ipp._tcp")) _exit(9);
  } catch (const ResourceShortage&) {
    // It could not even try: the pool would report it starved, which is no reachable printer.
  } catch (const Panic& p) {
    std::fprintf(stderr, "%s\n", p.what());
    _exit(6);
  }
  int status = 0;
  bool none_left = waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
  _exit(none_left ? 7 : 8);
}

TEST(ProbeBonjourDeathTest, AProbeStartsNoThreadAndStopsItsTool) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user with no processes";
  // The death test's process runs this body afresh and ends without cleaning
  // up: it uses the tools of this process, named in the environment it gets
  // (with the search path that leads to them).
  constexpr const char* kToolDir = "TAMVO_TEST_DNS_SD_TOOL_DIR";
  std::optional<ScriptedTools> tools;
  std::string tool_dir;
  if (const char* inherited = std::getenv(kToolDir)) {
    tool_dir = inherited;
  } else {
    tools.emplace();
    tools->add("dns-sd", "exec sleep 30");
    tool_dir = tools->dir().path();
    setenv(kToolDir, tool_dir.c_str(), 1);
  }
  EXPECT_EXIT(bonjour_probe_without_threads(tool_dir), ::testing::ExitedWithCode(7), "");
  unsetenv(kToolDir);
}

}  // namespace
}  // namespace tamvo::printing
