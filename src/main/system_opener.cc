#include "main/system_opener.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/core/thread.h"

extern char** environ;

namespace tamvo::shell {

const char* const SYSTEM_OPENER = TAMVO_SYSTEM_OPENER;

bool is_handed_out_scheme(std::string_view scheme) {
  return scheme == "tel" || scheme == "http" || scheme == "https" || scheme == "mailto";
}

void open_externally(const ParsedUrl& url) {
  if (!is_handed_out_scheme(url.scheme)) return;
  spawn_detached_or_panic([text = url.text]() mutable { run_system_opener(std::move(text)); }, "tamvo-opener");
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

void run_system_opener(std::string url) { run_and_wait(opener_path(), url); }

void run_and_wait(const std::string& program, const std::string& argument) {
  // posix_spawn takes non-const argv; it copies nothing back into it.
  std::string arg0 = program;
  std::string arg1 = argument;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace tamvo::shell
