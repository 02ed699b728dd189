/*
 * Tests restart and exit by running real processes. The restart tests run the probe binary named
 * by TAMVO_RESTART_PROBE, which logs one "pid inode" line per start, and compare the two starts.
 * Exit is tested in forked children, whose exit status carries either the requested code or a
 * marker for a rejection.
 */
#include "platform/plugins/process_plugin.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamvo::plugins {
namespace {

namespace fs = std::filesystem;

// A fresh directory under /tmp, removed with its contents when the test ends.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/tamvo-process-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Runs `exe` with arguments and waits; the exit status, or -1.
int run(const fs::path& exe, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails, and 127 then shows as the exit status.
    _exit(127);
  }
  int status = 0;
  // -1 for a failed wait or a child that did not exit normally, such as one killed by a signal.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Reads the probe's log as (pid, inode) pairs, one pair per start.
std::vector<std::pair<std::string, std::string>> starts(const fs::path& log) {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(log);
  std::string pid, inode;
  while (in >> pid >> inode) out.emplace_back(pid, inode);
  return out;
}

std::string inode_of(const fs::path& p) {
  struct stat st {};
  // st starts zeroed, so a path that cannot be stat'ed yields "0".
  stat(p.c_str(), &st);
  return std::to_string(st.st_ino);
}

TEST(ProcessPlugin, RestartStartsTheSameProgramAfreshInTheSameProcess) {
  TempDir dir;
  const fs::path log = dir.path / "starts";
  ASSERT_EQ(run(TAMVO_RESTART_PROBE, {log.string(), "restart"}), 0);
  auto seen = starts(log);
  // Exactly two starts: the first restarts, and the second finds a line already in the log and
  // stops.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, seen[1].first);  // execv keeps the process
  // The same inode shows that, without an update, the same executable runs again.
  EXPECT_EQ(seen[0].second, seen[1].second);
}

TEST(ProcessPlugin, RestartAfterAnUpdateStartsTheUpdatedExecutable) {
  TempDir dir;
  const fs::path app = dir.path / "app", update = dir.path / "app.new", log = dir.path / "starts";
  // Two copies of the probe: app runs, and the probe renames app.new over it before restarting.
  fs::copy_file(TAMVO_RESTART_PROBE, app);
  fs::copy_file(TAMVO_RESTART_PROBE, update);
  // Both copies are made executable by their owner alone.
  fs::permissions(app, fs::perms::owner_all);
  fs::permissions(update, fs::perms::owner_all);
  // Taken before the run, because the rename moves this inode to app's path.
  const std::string updated_inode = inode_of(update);
  ASSERT_EQ(run(app, {log.string(), "replace:" + update.string()}), 0);
  auto seen = starts(log);
  ASSERT_EQ(seen.size(), 2u);
  // The second start runs the renamed file, showing that restart_process used the stored path and
  // not /proc/self/exe.
  EXPECT_NE(seen[0].second, seen[1].second);
  EXPECT_EQ(seen[1].second, updated_inode);
}

TEST(ProcessPlugin, StartCommandIsThisProgram) {
  auto start = current_start_command();
  ASSERT_TRUE(start.has_value()) << start.error();
  // The path read through readlink must equal the canonical target of /proc/self/exe.
  EXPECT_EQ(fs::path(start->executable), fs::canonical("/proc/self/exe"));
  ASSERT_FALSE(start->argv.empty());
}

TEST(ProcessPlugin, ExitEndsWithTheCodeAndRefusesBadCodes) {
  auto plugin = make_process_plugin();
  EXPECT_EQ(plugin->name(), "process");
  // Each check forks so that _exit ends only the child; the child exits 200 after a rejection, 201
  // if handle returned without one, and otherwise with the requested code.
  auto exit_with = [&](nlohmann::json args) {
    pid_t pid = fork();
    if (pid == 0) {
      CommandInvocation inv;
      inv.command = "exit";
      inv.body = std::move(args);
      bool rejected = false;
      inv.resolver = InvocationResolver([&](bool ok, std::string) { rejected = !ok; });
      plugin->handle("exit", std::move(inv));
      _exit(rejected ? 200 : 201);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(exit_with({{"code", 7}}), 7);
  EXPECT_EQ(exit_with({{"code", 0}}), 0);
  EXPECT_EQ(exit_with({{"code", "7"}}), 200);
  EXPECT_EQ(exit_with(nlohmann::json::object()), 200);
  // 2^40 is beyond int's range, so it is refused rather than cut down.
  EXPECT_EQ(exit_with({{"code", 1LL << 40}}), 200);
}

TEST(ProcessPlugin, KnowsOnlyRestartAndExit) {
  auto plugin = make_process_plugin();
  CommandInvocation inv;
  // Matching is exact and case-sensitive.
  EXPECT_FALSE(plugin->handle("Restart", inv));
  EXPECT_FALSE(plugin->handle("kill", inv));
}

}  // namespace
}  // namespace tamvo::plugins
