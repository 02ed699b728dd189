#pragma once
// The printer list as the commands and the watcher get it: the print
// system's queues, then their presence and reachability checks.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/print_session.h"
#include "printing/printer.h"
#include "printing/shared_listing.h"
#include "printing/shared_rounds.h"

namespace tamvo::printing {

/// Lists every printer with its checks done, in the print system's order; nothing when the
/// print system did not answer. Blocks.
std::optional<std::vector<Printer>> discover_printers();

/// The entries of `printers` whose id is one of `ids` byte for byte, in their order.
std::vector<RawPrinter> keep_printers_with_ids(std::vector<RawPrinter> printers,
                                               const std::set<std::string, std::less<>>& ids);

/// What the look-up of one printer id came to.
struct FoundPrinter {
  PrinterSearch search = PrinterSearch::Failed;
  Printer printer;  // when found
};

/// Printer look-ups that share their rounds: one listing of the queues for every look-up that
/// waits for it, then the checks of only the queues that some of them ask for. Each look-up
/// gets the queue whose id is its id byte for byte (the last such queue wins), checked as if
/// it were checked alone; NotFound when none has that id; Failed when no listing could be made.
class SharedLookup {
 public:
  /// The queues, or nothing when the print system did not answer.
  using ListFn = std::function<std::optional<std::vector<RawPrinter>>()>;
  using CheckFn = std::function<std::vector<Printer>(std::vector<RawPrinter>)>;
  using StartFn = std::function<void(std::function<void()>)>;
  using AnswerFn = std::function<void(FoundPrinter)>;

  /// `list` and `check` as `list_cups_printers` and `finalize_printers`; `start` starts a job
  /// elsewhere (the blocking pool) and may panic when it cannot. A round lists again while the
  /// print system does not answer, for up to `wait`.
  SharedLookup(ListFn list, CheckFn check, StartFn start,
               std::chrono::steady_clock::duration wait = PRINT_SYSTEM_WAIT);

  /// Answers `answer` from the first round that starts after this call, on its thread.
  void request(std::string id, AnswerFn answer);

 private:
  struct Waiter {
    std::string id;
    AnswerFn answer;
  };
  SharedRounds<Waiter> rounds_;
};

}  // namespace tamvo::printing
