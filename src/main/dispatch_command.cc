#include "main/dispatch_command.h"

#include <string_view>
#include <utility>

#include "platform/core/task_runtime.h"

namespace tamvo::shell {

bool dispatch_command(const CommandTasks& tasks, ApplicationHandle app, CommandInvocation invocation) {
  const std::string_view name = invocation.command;
  if (name == "print_page") {
    if (!tasks.print_page) return false;
    TaskRuntime::shared().spawn([task = tasks.print_page, app = std::move(app),
                                 invocation = std::move(invocation)]() mutable {
      task(std::move(app), std::move(invocation));
    });
    return true;
  }
  if (name == "printers") {
    if (!tasks.printers) return false;
    // Only the resolver goes on; the rest of the call is released here.
    TaskRuntime::shared().spawn([task = tasks.printers, resolver = std::move(invocation.resolver)]() mutable {
      task(std::move(resolver));
    });
    return true;
  }
  return false;
}

}  // namespace tamvo::shell
