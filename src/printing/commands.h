#pragma once
// The printing bridge's page commands and its printer watcher.

#include "core/application.h"
#include "core/invocation.h"

namespace tamvo::printing {

/// The command "printers": answers the call with the JSON array of the next
/// listing on the blocking pool, which every call waiting for it shares (the
/// error "printers-unavailable" when it failed twice). Runs as a task on the
/// task runtime.
void printers_command(InvocationResolver resolver);

/// The command "print_page": checks the calling window and the arguments,
/// looks the printer up (look-ups waiting together share one listing), runs
/// the silent print job on the main thread and answers null or an error text.
/// Runs as a task on the task runtime.
void print_page_command(ApplicationHandle app, CommandInvocation invocation);

/// The printer watcher: lists the printers, announces a changed list as the
/// event "printers", pauses 3 s, forever. The body of a detached thread.
[[noreturn]] void watch_printers(ApplicationHandle app);

}  // namespace tamvo::printing
