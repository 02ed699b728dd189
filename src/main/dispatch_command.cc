#include "main/dispatch_command.h"

#include <string_view>
#include <utility>

#include "core/task_runtime.h"

namespace tamvo::shell {

bool dispatch_command(const CommandTasks& tasks, ApplicationHandle app, CommandInvocation invocation) {
  const std::string_view name = invocation.command;
  // A task that cannot start is refused at once; the call's answer is the reason.
  const InvocationResolver resolver = invocation.resolver;
  Expected<bool> started = true;
  if (name == "print_page") {
    if (!tasks.print_page) return false;
    started = TaskRuntime::shared().spawn([task = tasks.print_page, app = std::move(app),
                                           invocation = std::move(invocation)]() mutable {
      task(std::move(app), std::move(invocation));
    });
  } else if (name == "printers") {
    if (!tasks.printers) return false;
    // Only the resolver goes on; the rest of the call is released here.
    started = TaskRuntime::shared().spawn([task = tasks.printers, resolver = std::move(invocation.resolver)]() mutable {
      task(std::move(resolver));
    });
  } else {
    return false;
  }
  if (!started) resolver.reject(thread_start_error(started.error()));
  return true;
}

}  // namespace tamvo::shell
