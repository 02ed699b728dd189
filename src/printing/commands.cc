#include "printing/commands.h"

#include <utility>

#include "platform/core/task_runtime.h"
#include "printing/print_page.h"
#include "printing/printer_lookup.h"
#include "printing/printer_watcher.h"

namespace tamvo::printing {

void printers_command(InvocationResolver resolver) {
  // For the life of the process, like the pool that runs its listings.
  static SharedListing* const listing = new SharedListing(
      discover_printers, [](std::function<void()> job) { TaskRuntime::shared().spawn_blocking(std::move(job)); });
  answer_printer_list(std::move(resolver), *listing);
}

void print_page_command(ApplicationHandle app, CommandInvocation invocation) {
  print_page_with(std::move(app), std::move(invocation), find_printer);
}

void watch_printers(ApplicationHandle app) {
  PrinterWatcher watcher(discover_printers);
  for (;;) {
    watcher.pass(*app);
    sleep_full(kWatchInterval);
  }
}

}  // namespace tamvo::printing
