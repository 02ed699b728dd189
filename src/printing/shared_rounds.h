#pragma once
// Requests that share rounds of one piece of blocking work. A request that
// arrives while a round is under way waits for the next round, which starts
// when a round ends and serves every request that arrived meanwhile: however
// many requests are in flight, one round runs at a time for them.
//
// A round may take long (a tool that hangs runs until it is killed at its
// deadline, and a round lists again while the print system does not answer). Once every
// round under way has run for `stuck_after`, the requests that wait get a
// round of their own, started after they arrived, without waiting for the
// stuck ones; at most `max_rounds` rounds run at once, so that a flood of
// requests still runs a bounded number of them.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/panic.h"

namespace tamvo::printing {

/// How long a round runs before requests stop waiting for it to end.
inline constexpr std::chrono::seconds kRoundStuckAfter{5};
/// How many rounds of one kind may run at once, stuck ones included.
inline constexpr int kMaxRoundsAtOnce = 4;

template <class Waiter>
class SharedRounds {
 public:
  using Clock = std::chrono::steady_clock;
  /// Runs one round for these waiters and answers each of them.
  using RoundFn = std::function<void(std::vector<Waiter>)>;
  /// Answers a waiter whose round could not be started.
  using FailFn = std::function<void(Waiter&)>;
  /// Starts a job elsewhere (the blocking pool); may panic when it cannot.
  using StartFn = std::function<void(std::function<void()>)>;

  SharedRounds(RoundFn round, FailFn fail, StartFn start, Clock::duration stuck_after = kRoundStuckAfter,
               int max_rounds = kMaxRoundsAtOnce)
      : round_(std::move(round)),
        fail_(std::move(fail)),
        start_(std::move(start)),
        stuck_after_(stuck_after),
        max_rounds_(max_rounds) {}
  SharedRounds(const SharedRounds&) = delete;
  SharedRounds& operator=(const SharedRounds&) = delete;

  /// Serves `waiter` by the first round that starts after this call, on the thread that runs
  /// it: the next round once one ends, or at the latest once every round under way has run
  /// for `stuck_after` (while fewer than `max_rounds` run). When no job can be started for
  /// that round, fails the waiters at once.
  void request(Waiter waiter) {
    bool serve_now = false;
    bool watch = false;
    {
      std::lock_guard lock(mu_);
      waiting_.push_back(std::move(waiter));
      if (may_start_round(Clock::now())) {
        ++servers_;
        serve_now = true;
      } else if (!watching_ && servers_ < max_rounds_ && servers_ == static_cast<int>(rounds_.size())) {
        // Every server is in a round: should those rounds stick, the watch serves the waiters.
        watching_ = true;
        watch = true;
      }
    }
    if (serve_now) {
      start_server();
    } else if (watch) {
      start_watch();
    }
  }

 private:
  // Whether the waiters may have a round of their own now: none runs, or every one under way
  // has been stuck for a while and the bound leaves room. Under the lock.
  bool may_start_round(Clock::time_point now) const {
    if (servers_ == 0) return true;
    // A server between two rounds takes the waiters itself.
    if (servers_ >= max_rounds_ || servers_ > static_cast<int>(rounds_.size())) return false;
    return *rounds_.rbegin() + stuck_after_ <= now;
  }

  void start_server() {
    try {
      start_([this] { serve(); });
    } catch (const std::exception& e) {
      report_panic(e);
      std::vector<Waiter> failed;
      {
        std::lock_guard lock(mu_);
        --servers_;
        failed.swap(waiting_);
      }
      for (Waiter& w : failed) fail_(w);
    }
  }

  void start_watch() {
    try {
      start_([this] { watch(); });
    } catch (const std::exception& e) {
      // The waiters keep waiting for a round to end, as without the watch.
      report_panic(e);
      std::lock_guard lock(mu_);
      watching_ = false;
    }
  }

  // Waits until the rounds under way have been stuck for long enough, then serves the
  // waiters itself; ends at once when a round that ended took them first, or when the bound
  // leaves no room (a round that ends then serves them).
  void watch() {
    for (;;) {
      Clock::time_point wake;
      {
        std::lock_guard lock(mu_);
        if (waiting_.empty() || servers_ >= max_rounds_ || servers_ > static_cast<int>(rounds_.size())) {
          watching_ = false;
          return;
        }
        const Clock::time_point now = Clock::now();
        if (may_start_round(now)) {
          watching_ = false;
          ++servers_;
        } else {
          wake = *rounds_.rbegin() + stuck_after_;
        }
      }
      if (wake == Clock::time_point{}) break;
      // Woken early when a round takes the waiters.
      std::unique_lock lock(mu_);
      taken_.wait_until(lock, wake, [&] { return waiting_.empty(); });
    }
    serve();
  }

  void serve() {
    for (;;) {
      std::vector<Waiter> waiters;
      typename std::multiset<Clock::time_point>::iterator mine;
      {
        std::lock_guard lock(mu_);
        if (waiting_.empty()) {
          --servers_;
          return;
        }
        // Whoever comes from now on arrived after this round began: they wait for the next.
        waiters.swap(waiting_);
        mine = rounds_.insert(Clock::now());
      }
      taken_.notify_all();
      try {
        round_(std::move(waiters));
      } catch (const std::exception& e) {
        // A round answers its waiters itself; whatever escapes it must not
        // leave the rounds marked as running with nobody serving them.
        report_panic(e);
      }
      std::lock_guard lock(mu_);
      rounds_.erase(mine);
    }
  }

  RoundFn round_;
  FailFn fail_;
  StartFn start_;
  const Clock::duration stuck_after_;
  const int max_rounds_;
  std::mutex mu_;
  std::condition_variable taken_;              // a round took the waiters
  int servers_ = 0;                            // jobs serving rounds, each at most one at a time
  std::multiset<Clock::time_point> rounds_;    // when each round under way began
  bool watching_ = false;                      // a job waits to serve the waiters of stuck rounds
  std::vector<Waiter> waiting_;                // the requests for the next round
};

}  // namespace tamvo::printing
