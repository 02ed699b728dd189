#pragma once
// A private X server for the benchmarks: Xvfb on a display number of its own
// choosing, its error output dropped.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace tamvo::bench {

/// Starts Xvfb with one screen of `screen` ("WxHxD"); sets `*pid` and returns its display name (":N").
inline std::string start_xvfb(const char* screen, pid_t* pid) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  return ":" + number;
}

}  // namespace tamvo::bench
