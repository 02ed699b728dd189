#include "printing/run_command.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "printing/scripted_tools.h"

namespace tamvo::printing {
namespace {

using testing::ScriptedTools;
using testing::TempDir;

TEST(RunCommand, OutputOfASuccessfulRun) {
  ScriptedTools tools;
  tools.add("tool-echo", "printf 'args:'; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo");
  EXPECT_EQ(run_command("tool-echo", {"-l", "two words", ""}), "args:[-l][two words][]\n");
  tools.add("tool-silent", "exit 0");
  EXPECT_EQ(run_command("tool-silent", {"-x"}), "");
  // An argument with a NUL byte cannot be passed as it is: the tool is not run.
  EXPECT_EQ(run_command("tool-echo", {std::string("a\0b", 3)}), std::nullopt);
}

TEST(RunCommand, FailuresGiveNoOutput) {
  ScriptedTools tools;
  tools.add("tool-fails", "echo 'the whole answer'; exit 1");
  tools.add("tool-killed", "echo partial; kill -9 $$");
  tools.add("tool-terminated", "echo partial; kill -TERM $$; sleep 5");
  EXPECT_EQ(run_command("tool-fails", {"-d"}), std::nullopt);
  EXPECT_EQ(run_command("tool-killed", {"-d"}), std::nullopt);
  EXPECT_EQ(run_command("tool-terminated", {"-d"}), std::nullopt);
  EXPECT_EQ(run_command("tamvo-no-such-tool", {"-d"}), std::nullopt);
  // A file that is not executable is not a tool.
  tools.dir().write("tool-plain", "#!/bin/sh\necho hi\n", false);
  EXPECT_EQ(run_command("tool-plain", {"-d"}), std::nullopt);
}

TEST(RunCommand, EnvironmentAndStandardInput) {
  ScriptedTools tools;
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  setenv("TAMVO_PASSED_THROUGH", "kept", 1);
  tools.add("tool-env", "echo \"$LC_ALL|$TAMVO_PASSED_THROUGH\"; env | grep -c '^LC_ALL='");
  EXPECT_EQ(run_command("tool-env", {"-v"}), "C|kept\n1\n");
  unsetenv("LC_ALL");
  EXPECT_EQ(run_command("tool-env", {"-v"}), "C|kept\n1\n");
  // Standard input is the null device: reading it ends at once.
  tools.add("tool-stdin", "cat; echo end");
  EXPECT_EQ(run_command("tool-stdin", {"-"}), "end\n");
  unsetenv("TAMVO_PASSED_THROUGH");
}

TEST(RunCommand, FloodOfStandardErrorDoesNotStall) {
  ScriptedTools tools;
  // 4 MiB on standard error, far more than a pipe holds, then the answer.
  tools.add("tool-flood", "head -c 4194304 /dev/zero >&2; echo done; head -c 300000 /dev/zero | tr '\\0' x");
  auto out = run_command("tool-flood", {"-p"});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 5 + 300000u);
  EXPECT_TRUE(out->starts_with("done\nxxx"));
}

TEST(RunCommand, OutputIsDecodedLossily) {
  ScriptedTools tools;
  tools.add("tool-latin1", "printf 'caf\\351 \\303\\251\\n'");
  EXPECT_EQ(run_command("tool-latin1", {"-d"}), "caf\xEF\xBF\xBD \xC3\xA9\n");
}

void ignore_signal(int) {}

// Signals that arrive while the tool runs, and after it has closed its output
// but before it ends, interrupt the reading and the wait; both resume.
TEST(RunCommand, SignalsDoNotCutTheRunShort) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: interrupted calls fail with EINTR
  sigemptyset(&action.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  ScriptedTools tools;
  tools.add("tool-slow", "sleep 0.2; echo done; exec >&- 2>&-; sleep 0.3");
  std::atomic<bool> stop = false;
  pthread_t caller = pthread_self();
  std::thread interrupter([&] {
    while (!stop) {
      pthread_kill(caller, SIGUSR1);
      usleep(1000);
    }
  });
  auto out = run_command("tool-slow", {"-x"});
  stop = true;
  interrupter.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(out, "done\n");
}

TEST(RunCommand, DescriptorsOfThisProcessStayOut) {
  ScriptedTools tools;
  // A descriptor that some other part of the process opened without
  // close-on-exec: the tool must not hold it open.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(dup2(fds[1], 200), 200);
  tools.add("tool-fds", "[ -e /proc/$$/fd/200 ] && echo open || echo closed");
  EXPECT_EQ(run_command("tool-fds", {"-x"}), "closed\n");
  close(200);
  close(fds[0]);
  close(fds[1]);
}

TEST(RunCommand, SearchPathBeforeHelperFolder) {
  ScriptedTools first;
  ScriptedTools second;  // now before `first` on the path
  first.add("tool-twice", "echo first");
  second.add("tool-twice", "echo second");
  EXPECT_EQ(run_command("tool-twice", {"-x"}), "second\n");
}

// A tool that does not end within its limit is killed with everything it started, and reaped;
// the run counts as timed out, not as a failure of the tool.
TEST(RunTool, AToolThatHangsIsKilledWithItsChildrenAtItsDeadline) {
  struct Case {
    const char* what;
    const char* body;
  };
  const Case cases[] = {
      {"holds its output open", "sleep 300 & echo $! > \"$(dirname \"$0\")/child\"; echo partial; wait"},
      {"closed its output first", "sleep 300 & echo $! > \"$(dirname \"$0\")/child\"; exec >&- 2>&-; wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTools tools;
    tools.add("tool-hangs", c.body);
    const auto started = std::chrono::steady_clock::now();
    ToolRun run = run_tool("tool-hangs", {"-l"}, std::chrono::milliseconds(500));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.end, ToolRun::End::TimedOut);
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::seconds(60));
    const pid_t child = std::atoi(tools.dir().read("child").c_str());
    ASSERT_GT(child, 0);
    // The tool's own child went with it (its new parent reaps it).
    bool gone = false;
    for (int i = 0; i < 2000 && !gone; ++i) {
      gone = kill(child, 0) != 0 || TempDir::read_path("/proc/" + std::to_string(child) + "/stat").find(") Z ") !=
                                         std::string::npos;
      if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "pid " << child;
  }
}

TEST(RunTool, EndsWithStatusOutputAndErrors) {
  ScriptedTools tools;
  tools.add("tool-both", "echo out; echo err >&2; exit 3");
  ToolRun run = run_tool("tool-both", {"-x"});
  EXPECT_TRUE(run.exited_with(3));
  EXPECT_EQ(run.out, "out\n");
  EXPECT_EQ(run.err, "err\n");
  tools.add("tool-killed", "kill -9 $$");
  EXPECT_EQ(run_tool("tool-killed", {"-x"}).end, ToolRun::End::Failed);
  EXPECT_EQ(run_tool("tamvo-no-such-tool", {"-x"}).end, ToolRun::End::Failed);
}

}  // namespace
}  // namespace tamvo::printing
