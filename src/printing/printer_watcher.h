#pragma once
// The printer watcher's passes: list, compare with the list before, announce
// a change as the event "printers"; and the pause between passes.

#include <chrono>
#include <time.h>
#include <functional>
#include <optional>
#include <vector>

#include "core/application.h"
#include "printing/printer.h"

namespace tamvo::printing {

/// The pause after each watcher pass.
inline constexpr std::chrono::seconds kWatchInterval{3};

/// The name of the event that carries the printer list.
inline constexpr const char* kPrintersEvent = "printers";

/// Holds the list of the last pass (none before the first) and runs passes.
class PrinterWatcher {
 public:
  /// A listing, or nothing when the print system did not answer.
  using ListFn = std::function<std::optional<std::vector<Printer>>()>;

  explicit PrinterWatcher(ListFn list);

  /// One pass: lists the printers and, when the list differs from the one before (always on
  /// the first pass), emits it to the pages and then, if that worked, to the listeners.
  /// The new list is kept whatever the delivery did. A listing that the print system did not
  /// answer is no change: the pass keeps the previous list and announces nothing (the next
  /// pass lists again); one that panics is run once more. True when the pass announced a list.
  bool pass(EventSink& sink);

 private:
  ListFn list_;
  std::optional<std::vector<Printer>> previous_;
};

/// The system's sleep: sleeps for the first time, writes what is left when a signal woke it.
using NanosleepFn = int (*)(const timespec* request, timespec* remaining);

/// Sleeps for `duration` as one sleep that, when a signal wakes it, goes on for the time left.
void sleep_full(std::chrono::nanoseconds duration, NanosleepFn nanosleep_fn = ::nanosleep);

}  // namespace tamvo::printing
