#pragma once
// Requests that share rounds of one piece of blocking work. A request that
// arrives while a round is under way waits for the next round, which starts
// when the current one ends and serves every request that arrived meanwhile:
// however many requests are in flight, one round runs at a time for them.

#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/panic.h"

namespace tamvo::printing {

template <class Waiter>
class SharedRounds {
 public:
  /// Runs one round for these waiters and answers each of them.
  using RoundFn = std::function<void(std::vector<Waiter>)>;
  /// Answers a waiter whose round could not be started.
  using FailFn = std::function<void(Waiter&)>;
  /// Starts a job elsewhere (the blocking pool); may panic when it cannot.
  using StartFn = std::function<void(std::function<void()>)>;

  SharedRounds(RoundFn round, FailFn fail, StartFn start)
      : round_(std::move(round)), fail_(std::move(fail)), start_(std::move(start)) {}
  SharedRounds(const SharedRounds&) = delete;
  SharedRounds& operator=(const SharedRounds&) = delete;

  /// Serves `waiter` by the first round that starts after this call, on the thread that runs
  /// it. When no job can be started for that round, fails the waiters at once.
  void request(Waiter waiter) {
    {
      std::lock_guard lock(mu_);
      waiting_.push_back(std::move(waiter));
      if (running_) return;
      running_ = true;
    }
    try {
      start_([this] { serve(); });
    } catch (const std::exception& e) {
      report_panic(e);
      std::vector<Waiter> failed;
      {
        std::lock_guard lock(mu_);
        running_ = false;
        failed.swap(waiting_);
      }
      for (Waiter& w : failed) fail_(w);
    }
  }

 private:
  void serve() {
    for (;;) {
      std::vector<Waiter> waiters;
      {
        std::lock_guard lock(mu_);
        if (waiting_.empty()) {
          running_ = false;
          return;
        }
        // Whoever comes from now on arrived after this round began: they wait for the next.
        waiters.swap(waiting_);
      }
      try {
        round_(std::move(waiters));
      } catch (const std::exception& e) {
        // A round answers its waiters itself; whatever escapes it must not
        // leave the rounds marked as running with nobody serving them.
        report_panic(e);
      }
    }
  }

  RoundFn round_;
  FailFn fail_;
  StartFn start_;
  std::mutex mu_;
  bool running_ = false;
  std::vector<Waiter> waiting_;  // the requests for the next round
};

}  // namespace tamvo::printing
