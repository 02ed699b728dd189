/*
 * Lets a page restart or end the program. make_process_plugin reads the start command from
 * /proc/self once, when the plugin is made, and the plugin keeps that result, value or error, for
 * every later "restart". restart_process replaces the process image with execv, so "restart"
 * answers only when the start command was unreadable or execv failed. "exit" flushes stdio and
 * ends the process with the given code without answering.
 */
#include "platform/plugins/process_plugin.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/plugins/plugin_args.h"

namespace tamvo::plugins {
namespace {

constexpr const char* kSelfExe = "/proc/self/exe";

class ProcessPlugin final : public Plugin {
 public:
  explicit ProcessPlugin(Expected<StartCommand> start) : start_(std::move(start)) {}

  std::string name() const override { return "process"; }

  bool handle(std::string_view command, CommandInvocation invocation) override {
    if (command == "restart") {
      // A start command that could not be read is kept as its error and reported on every restart.
      if (!start_) {
        invocation.resolver.reject("restart failed: " + start_.error());
      } else {
        // restart_process returns only after both execv calls failed, so reaching this line always
        // means a rejection.
        invocation.resolver.reject("restart failed: " + restart_process(*start_));
      }
      return true;
    }
    if (command == "exit") {
      // Bounded to int's range because _exit takes an int, so a code of 1<<40 is refused and
      // answered.
      auto code = get_int_arg(invocation, "code", std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
      if (!code) {
        invocation.resolver.reject(code.error());
        return true;
      }
      // _exit skips stdio's buffers, so they are flushed here first.
      std::fflush(nullptr);
      ::_exit(static_cast<int>(*code));
    }
    return false;
  }

 private:
  Expected<StartCommand> start_;
};

}  // namespace

Expected<StartCommand> current_start_command() {
  StartCommand command;
  char path[4096];
  // One byte of the buffer is held back; readlink writes no terminator, so the string is built
  // from the length n.
  const ssize_t n = ::readlink(kSelfExe, path, sizeof path - 1);
  if (n < 0) return Error{std::string("cannot read the executable's path: ") + std::strerror(errno)};
  command.executable.assign(path, static_cast<std::size_t>(n));

  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  if (!cmdline) return Error{"cannot read the program's arguments"};
  // /proc/self/cmdline holds the arguments separated by NUL bytes.
  const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    // A last argument without a trailing NUL is taken to the end of the text.
    command.argv.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Falls back to the executable as argv[0] when no arguments were read.
  if (command.argv.empty()) command.argv.push_back(command.executable);
  return command;
}

std::string restart_process(const StartCommand& command) {
  std::vector<char*> argv;
  // execv takes non-const char pointers, so the strings' buffers are passed through const_cast,
  // and a null entry ends the array.
  for (const auto& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The executable's path holds the updated program once an update is installed;
  // /proc/self/exe would start the replaced one. It serves when the path is gone.
  ::execv(command.executable.c_str(), argv.data());
  // errno is saved before the second execv can overwrite it, so the text returned describes the
  // first attempt.
  const int first = errno;
  ::execv(kSelfExe, argv.data());
  return std::strerror(first);
}

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(current_start_command()); }

}  // namespace tamvo::plugins
