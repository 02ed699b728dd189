#include "printing/commands.h"

#include <utility>

#include "core/task_runtime.h"
#include "printing/cups_printers.h"
#include "printing/presence.h"
#include "printing/print_page.h"
#include "printing/printer_lookup.h"
#include "printing/printer_watcher.h"
#include "printing/printers_answer.h"

namespace tamvo::printing {
namespace {

void start_blocking(std::function<void()> job) {
  auto started = TaskRuntime::shared().spawn_blocking(std::move(job));
  if (!started) panic(thread_start_error(started.error()));
}

}  // namespace

void printers_command(InvocationResolver resolver) {
  // For the life of the process, like the pool that runs its listings.
  static SharedListing* const listing = new SharedListing(discover_printers, start_blocking);
  answer_printer_list(std::move(resolver), *listing);
}

void print_page_command(ApplicationHandle app, CommandInvocation invocation) {
  // Look-ups that wait together share one listing and one round of checks.
  static SharedLookup* const lookup = new SharedLookup(list_cups_printers, finalize_printers, start_blocking);
  // The rest of the command only answers or posts the job: it goes on on the
  // look-up's thread, which nothing else then waits for.
  print_page_starting_lookup(std::move(app), std::move(invocation),
                             [](const std::string& id, LookupDone done) { lookup->request(id, std::move(done)); });
}

void watch_printers(ApplicationHandle app) {
  PrinterWatcher watcher(discover_printers);
  for (;;) {
    watcher.pass(*app);
    sleep_full(kWatchInterval);
  }
}

}  // namespace tamvo::printing
