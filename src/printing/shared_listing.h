#pragma once
// One printer listing for every "printers" call that waits for it. A call
// that arrives while a listing is under way waits for the next one, which
// starts when the current one ends and answers every call that arrived
// meanwhile: however many calls are in flight, at most one listing runs for
// them, with its own fixed handful of threads, tool processes and files.

#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/panic.h"
#include "printing/printer.h"
#include "printing/shared_rounds.h"

namespace tamvo::printing {

/// Runs `work`; when it fails (a panic: a thread, a tool or a socket that the program could
/// not get), reports that and runs it once more. Nothing when the second run fails too.
template <class T>
std::optional<T> run_retrying_once(const std::function<T()>& work) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return work();
    } catch (const std::exception& e) {
      report_panic(e);
    }
  }
  return std::nullopt;
}

/// `run_retrying_once` for a printer listing.
std::optional<std::vector<Printer>> list_retrying_once(const std::function<std::vector<Printer>()>& list);

class SharedListing {
 public:
  using ListFn = std::function<std::vector<Printer>()>;
  using StartFn = std::function<void(std::function<void()>)>;
  /// Gets the listing, or nothing when it failed twice over.
  using AnswerFn = std::function<void(std::optional<std::vector<Printer>>)>;

  /// `start` starts a job elsewhere (the blocking pool); it may panic when it cannot.
  SharedListing(ListFn list, StartFn start);

  /// Answers `answer` with the first listing that starts after this call, on the thread that
  /// ran it. When no job can be started for it, answers nothing (the failure) at once.
  void request(AnswerFn answer);

 private:
  SharedRounds<AnswerFn> rounds_;
};

}  // namespace tamvo::printing
