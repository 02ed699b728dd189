/*
 * Tests start-up by replacing one StartupSteps function at a time and checking, with death tests,
 * the exit status 101 and the text on standard error. One test records the thread name and stack
 * size while building the real context. The last test spawns the real program with the display
 * variables removed and reads its standard error through a pipe.
 */
#include "main/startup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/panic.h"

extern char** environ;

namespace tamvo::shell {
namespace {

class StartupDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style re-runs the test binary for each death test instead of only forking,
  // which matters because start-up spawns threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Lets each test reach a known application-build failure without needing a display.
Expected<std::shared_ptr<gtk::App>> refuse_app(gtk::AppBuilder, config::AppContext) {
  return Error{"no display for this test"};
}

TEST_F(StartupDeathTest, ContextThatPanicsEndsWithItsReportAndTheFixedLine) {
  StartupSteps steps;
  // Names the next line, where panic is called; moving that lambda elsewhere breaks the expected
  // report.
  const unsigned line = __LINE__ + 1;
  steps.build_context = [](config::PageAssets) -> config::AppContext { panic("relative URL without a base"); };
  steps.build_app = refuse_app;
  // The report names the thread, the file and line of the panic, then its message.
  EXPECT_EXIT(start_program(gtk::AppBuilder{}, steps), ::testing::ExitedWithCode(101),
              "thread 'app-context' panicked at src/main/startup_test\\.cc:" + std::to_string(line) +
                  ":\nrelative URL without a base\nthe generated application context panicked while it was being "
                  "created");
}

TEST_F(StartupDeathTest, ApplicationThatFailsToBuildEndsWithStatus101) {
  StartupSteps steps;
  steps.build_app = refuse_app;
  EXPECT_EXIT(start_program(gtk::AppBuilder{}, steps), ::testing::ExitedWithCode(101),
              "error while running Morlo: no display for this test");
}

TEST_F(StartupDeathTest, ContextThreadThatCannotStartEndsWithStatus101) {
  StartupSteps steps;
  steps.spawn_thread = [](std::string, std::size_t, std::function<void()>) -> Expected<JoinableThread> {
    return Error{"Resource temporarily unavailable (os error 11)"};
  };
  EXPECT_EXIT(start_program(gtk::AppBuilder{}, steps), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error 11\\)");
}

TEST(Startup, ContextIsBuiltOnAnEightMebibyteThreadOfItsOwn) {
  StartupSteps steps;
  std::string name;
  std::size_t stack = 0;
  steps.spawn_thread = [&](std::string n, std::size_t s, std::function<void()> body) {
    name = n;
    stack = s;
    return spawn_joinable_thread(std::move(n), s, std::move(body));
  };
  // Uses the real build_context, so the expected single window "main" comes from the build's
  // configuration.
  config::AppContext context = build_context_on_thread(steps);
  EXPECT_EQ(name, CONTEXT_THREAD_NAME);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  ASSERT_EQ(context.config.windows.size(), 1u);
  EXPECT_EQ(context.config.windows[0].label, "main");
}

// The real program without any display: building the application fails.
TEST(Startup, ProgramWithoutDisplayEndsWithStatus101) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard error goes into the pipe and its standard output to /dev/null.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // Drops both display variables, and the GDK_BACKEND value added below selects X11, so no
    // display can be found.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
    env_text.push_back(entry);
  }
  env_text.push_back("GDK_BACKEND=x11");
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  char program[] = TAMVO_PROGRAM;
  char* argv[] = {program, nullptr};

  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read reaches end-of-file once the child exits.
  close(pipe_fds[1]);
  std::string err;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) err.append(buf, std::size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 101) << err;
  EXPECT_NE(err.find("error while running Morlo: cannot open display"), std::string::npos) << err;
}

}  // namespace
}  // namespace tamvo::shell
