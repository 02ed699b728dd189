#pragma once
// The "process" plugin: the page may restart the program (after an update) or end it.

#include <memory>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/plugin.h"

namespace tamvo::plugins {

/// How the program starts itself afresh: the executable's path and its arguments, as at start.
struct StartCommand {
  std::string executable;
  std::vector<std::string> argv;
};

/// The running program's start command, read from /proc/self at the time of the call.
Expected<StartCommand> current_start_command();

/// Replaces the process with a fresh start of `command` after flushing standard output and error;
/// returns only on failure, with the system's error text.
std::string restart_process(const StartCommand& command);

/// "restart" (no answer: the program starts afresh; the error text when it cannot) and "exit" {code}.
/// Reads the start command once, here, so that a restart after an update starts the updated executable.
std::unique_ptr<Plugin> make_process_plugin();

}  // namespace tamvo::plugins
