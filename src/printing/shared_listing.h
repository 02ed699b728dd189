#pragma once
// One printer listing for every "printers" call that waits for it. A call
// that arrives while a listing is under way waits for the next one, which
// starts when the current one ends and answers every call that arrived
// meanwhile: however many calls are in flight, at most one listing runs for
// them, with its own fixed handful of threads, tool processes and files.

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core/panic.h"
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

/// How long a call waits for the print system to answer again: a scheduler that restarts (or
/// reloads after a change) answers again within about a second, a few on a busy machine.
inline constexpr std::chrono::seconds PRINT_SYSTEM_WAIT{8};
/// The pause between two listings while the print system does not answer.
inline constexpr std::chrono::milliseconds kRelistPause{250};

/// Runs `list` until it gives a listing: again after kRelistPause while the next run would
/// start within `wait` of the first, and once more at once after a panic (as
/// `run_retrying_once`). Nothing when no listing came within that time, or two runs panicked.
template <class T>
std::optional<T> list_until_answered(const std::function<std::optional<T>()>& list,
                                     std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point last_start = Clock::now() + wait;
  int panics = 0;
  for (;;) {
    try {
      if (std::optional<T> listing = list()) return listing;
    } catch (const std::exception& e) {
      report_panic(e);
      if (++panics == 2) return std::nullopt;
      continue;
    }
    if (Clock::now() + kRelistPause > last_start) return std::nullopt;
    std::this_thread::sleep_for(kRelistPause);
  }
}

class SharedListing {
 public:
  /// A listing, or nothing when the print system did not answer.
  using ListFn = std::function<std::optional<std::vector<Printer>>()>;
  using StartFn = std::function<void(std::function<void()>)>;
  /// Gets the listing, or nothing when none could be made.
  using AnswerFn = std::function<void(std::optional<std::vector<Printer>>)>;

  /// `start` starts a job elsewhere (the blocking pool); it may panic when it cannot. A round
  /// lists again while the print system does not answer, for up to `wait`.
  SharedListing(ListFn list, StartFn start, std::chrono::steady_clock::duration wait = PRINT_SYSTEM_WAIT);

  /// Answers `answer` with the first listing that starts after this call and succeeds within
  /// the round's wait, on the thread that ran it; with nothing when none did, or when no job
  /// can be started for it (then at once).
  void request(AnswerFn answer);

 private:
  SharedRounds<AnswerFn> rounds_;
};

}  // namespace tamvo::printing
