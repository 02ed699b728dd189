#pragma once
// The program's invoke handler: routes the page's own commands to their tasks.

#include <functional>

#include "core/application.h"
#include "core/invocation.h"

namespace tamvo::shell {

/// The entry points of the program's own command tasks.
struct CommandTasks {
  /// "printers": receives the call's resolver only.
  std::function<void(InvocationResolver)> printers;
  /// "print_page": receives the application and the whole call.
  std::function<void(ApplicationHandle, CommandInvocation)> print_page;
};

/// For "print_page" or "printers" (bytes) starts the task on the shared task runtime and returns true
/// without waiting; any other name, or a task not bound, returns false.
bool dispatch_command(const CommandTasks& tasks, ApplicationHandle app, CommandInvocation invocation);

}  // namespace tamvo::shell
