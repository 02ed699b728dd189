#include "printing/shared_listing.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tamvo::printing {
namespace {

using Listing = std::optional<std::vector<Printer>>;

// A print system whose listings the test lets end one at a time. Listing n
// (from 1) gives one printer named "n"; a listing that is told to fail throws.
class GatedListing {
 public:
  std::vector<Printer> list() {
    std::unique_lock lock(mu_);
    const int n = ++started_;
    max_running_ = std::max(max_running_, ++running_);
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_ >= n; });
    --running_;
    if (failures_ > 0) {
      --failures_;
      throw std::runtime_error("failed to spawn thread: Resource temporarily unavailable (os error 11)");
    }
    return {Printer{std::to_string(n), std::to_string(n), false, PrinterStatus::Ready, PrinterConnection::Other}};
  }
  void wait_started(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_ >= n; });
  }
  void release(int n) {
    std::lock_guard lock(mu_);
    released_ = n;
    cv_.notify_all();
  }
  void fail_next(int count) {
    std::lock_guard lock(mu_);
    failures_ = count;
  }
  int started() {
    std::lock_guard lock(mu_);
    return started_;
  }
  int max_running() {
    std::lock_guard lock(mu_);
    return max_running_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0;
  int released_ = 0;
  int failures_ = 0;
  int running_ = 0;
  int max_running_ = 0;
};

// Collects the answers of the calls, by call.
class Answers {
 public:
  SharedListing::AnswerFn for_call(int call) {
    return [this, call](Listing listing) {
      std::lock_guard lock(mu_);
      got_[call] = std::move(listing);
      cv_.notify_all();
    };
  }
  Listing wait(int call) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return got_.count(call) > 0; });
    return got_[call];
  }
  bool has(int call) {
    std::lock_guard lock(mu_);
    return got_.count(call) > 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int, Listing> got_;
};

std::string names(const Listing& listing) {
  if (!listing) return "failed";
  std::string out;
  for (const Printer& p : *listing) out += p.name;
  return out;
}

struct Threads {
  std::vector<std::thread> threads;
  SharedListing::StartFn start() {
    return [this](std::function<void()> job) { threads.emplace_back(std::move(job)); };
  }
  // Waits for the jobs; a test calls it before the answers and the listing it uses go.
  void join_all() {
    for (auto& t : threads) {
      if (t.joinable()) t.join();
    }
  }
  ~Threads() { join_all(); }
};

TEST(SharedListing, CallsDuringAListingShareTheNextOne) {
  GatedListing system;
  Threads threads;
  Answers answers;
  SharedListing shared([&] { return system.list(); }, threads.start());

  shared.request(answers.for_call(1));
  system.wait_started(1);
  // These arrive while listing 1 runs: it began before them, so they wait for listing 2.
  for (int call = 2; call <= 50; ++call) shared.request(answers.for_call(call));
  system.release(1);
  EXPECT_EQ(names(answers.wait(1)), "1");
  system.wait_started(2);
  shared.request(answers.for_call(51));  // during listing 2: waits for listing 3
  system.release(2);
  for (int call = 2; call <= 50; ++call) EXPECT_EQ(names(answers.wait(call)), "2") << call;
  system.wait_started(3);
  EXPECT_FALSE(answers.has(51));
  system.release(3);
  EXPECT_EQ(names(answers.wait(51)), "3");
  threads.join_all();
  EXPECT_EQ(system.started(), 3);
  // A single listing ran at a time.
  EXPECT_EQ(system.max_running(), 1);
}

TEST(SharedListing, AFailedListingRunsOnceMoreThenAnswersTheFailure) {
  GatedListing system;
  Threads threads;
  Answers answers;
  SharedListing shared([&] { return system.list(); }, threads.start());
  system.release(100);

  system.fail_next(1);
  shared.request(answers.for_call(1));
  EXPECT_EQ(names(answers.wait(1)), "2");  // the first run failed, the second listed

  system.fail_next(2);
  shared.request(answers.for_call(2));
  EXPECT_EQ(names(answers.wait(2)), "failed");

  shared.request(answers.for_call(3));  // the next call lists afresh
  EXPECT_EQ(names(answers.wait(3)), "5");
  threads.join_all();
}

TEST(SharedListing, AJobThatCannotStartAnswersTheFailureAndTheNextCallTriesAgain) {
  GatedListing system;
  system.release(100);
  Threads threads;
  bool refuse = true;
  Answers answers;
  SharedListing shared([&] { return system.list(); }, [&](std::function<void()> job) {
    if (refuse) throw std::runtime_error("failed to spawn thread: Resource temporarily unavailable (os error 11)");
    threads.threads.emplace_back(std::move(job));
  });
  shared.request(answers.for_call(1));
  EXPECT_EQ(names(answers.wait(1)), "failed");
  refuse = false;
  shared.request(answers.for_call(2));
  EXPECT_EQ(names(answers.wait(2)), "1");
  threads.join_all();
}

TEST(SharedRounds, ARoundThatThrowsLeavesTheNextRequestServed) {
  std::vector<int> served;
  bool throw_next = true;
  SharedRounds<int> rounds(
      [&](std::vector<int> waiters) {
        if (std::exchange(throw_next, false)) throw std::runtime_error("out of memory");
        served.insert(served.end(), waiters.begin(), waiters.end());
      },
      [](int&) {},
      [](std::function<void()> job) {
        // As the blocking pool runs its jobs: a panic is reported there and dropped.
        try {
          job();
        } catch (const std::exception&) {
        }
      });
  rounds.request(1);
  rounds.request(2);
  EXPECT_EQ(served, std::vector<int>{2});
}

// Rounds of which the test lets each end when it says; they run on threads of their own.
struct GatedRounds {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::set<int> released;
  std::map<int, int> served_by;  // waiter -> round

  void round(std::vector<int> waiters) {
    std::unique_lock lock(mu);
    const int n = ++started;
    cv.notify_all();
    cv.wait(lock, [&] { return released.count(n) > 0; });
    for (int w : waiters) served_by[w] = n;
    cv.notify_all();
  }
  void release(int n) {
    std::lock_guard lock(mu);
    released.insert(n);
    cv.notify_all();
  }
  int wait_started(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started >= n; });
    return started;
  }
  int wait_served(int waiter) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return served_by.count(waiter) > 0; });
    return served_by[waiter];
  }
};

TEST(SharedRounds, RequestsBehindAStuckRoundGetARoundOfTheirOwn) {
  GatedRounds gate;
  Threads threads;
  const auto stuck_after = std::chrono::milliseconds(200);
  SharedRounds<int> rounds([&](std::vector<int> w) { gate.round(std::move(w)); }, [](int&) {}, threads.start(),
                           stuck_after, 3);
  rounds.request(1);
  gate.wait_started(1);
  // Round 1 is young: request 2 waits for the next round, which starts once round 1 has run
  // for the stuck time, without round 1 ending.
  const auto asked = std::chrono::steady_clock::now();
  rounds.request(2);
  gate.wait_started(2);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, stuck_after / 2);
  gate.release(2);
  EXPECT_EQ(gate.wait_served(2), 2);
  // Round 1 is still stuck; a request now gets its round at once.
  rounds.request(3);
  gate.wait_started(3);
  gate.release(3);
  EXPECT_EQ(gate.wait_served(3), 3);
  gate.release(1);
  EXPECT_EQ(gate.wait_served(1), 1);
  threads.join_all();
}

TEST(SharedRounds, StuckRoundsAreBoundedAndTheWaitersGoWithTheNextRoundThatEnds) {
  GatedRounds gate;
  Threads threads;
  SharedRounds<int> rounds([&](std::vector<int> w) { gate.round(std::move(w)); }, [](int&) {}, threads.start(),
                           std::chrono::milliseconds(50), 2);
  rounds.request(1);
  gate.wait_started(1);
  rounds.request(2);
  gate.wait_started(2);  // once round 1 was stuck
  // Both rounds are stuck and the bound is reached: many more requests start no round.
  for (int w = 3; w <= 100; ++w) rounds.request(w);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(gate.wait_started(2), 2);
  gate.release(1);
  // The job of round 1 serves all the waiters in one round.
  EXPECT_EQ(gate.wait_served(1), 1);
  gate.wait_started(3);
  gate.release(3);
  for (int w = 3; w <= 100; ++w) EXPECT_EQ(gate.wait_served(w), 3) << w;
  gate.release(2);
  EXPECT_EQ(gate.wait_served(2), 2);
  threads.join_all();
  EXPECT_EQ(gate.started, 3);
}

}  // namespace
}  // namespace tamvo::printing
