#include "main/system_opener.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/task_runtime.h"
#include "core/thread.h"

extern char** environ;

namespace tamvo::shell {

const char* const SYSTEM_OPENER = TAMVO_SYSTEM_OPENER;

namespace {

void report_unopened(const std::string& why) {
  std::fprintf(stderr, "tamvo: a link was not opened: %s\n", why.c_str());
}

}  // namespace

bool is_handed_out_scheme(std::string_view scheme) {
  return scheme == "tel" || scheme == "http" || scheme == "https" || scheme == "mailto";
}

void open_externally(const ParsedUrl& url) {
  if (!is_handed_out_scheme(url.scheme)) return;
  auto started =
      spawn_detached_thread([text = url.text]() mutable { run_system_opener(std::move(text)); }, "tamvo-opener");
  // The address itself is not written out: it may carry a token of the user's.
  if (!started) report_unopened(thread_start_error(started.error()));
}

namespace {

// The opener's path; in the test build it is relative to the running program's folder.
std::string opener_path() {
#ifdef TAMVO_OPENER_BESIDE_PROGRAM
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return (exe.parent_path() / SYSTEM_OPENER).string();
#endif
  return SYSTEM_OPENER;
}

}  // namespace

void run_system_opener(std::string url) {
  const std::string opener = opener_path();
  if (int error = run_and_wait(opener, url); error != 0) {
    report_unopened("the program could not start " + opener + ": " + std::strerror(error));
  }
}

int run_and_wait(const std::string& program, const std::string& argument) {
  // posix_spawn takes non-const argv; it copies nothing back into it.
  std::string arg0 = program;
  std::string arg1 = argument;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  if (int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0) return error;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace tamvo::shell
