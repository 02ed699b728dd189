#include "printing/shared_listing.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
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
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_ >= n; });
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

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0;
  int released_ = 0;
  int failures_ = 0;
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
  // One job served listings 2 and 3 after listing 1: a single listing runs at a time.
  EXPECT_EQ(threads.threads.size(), 1u);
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

}  // namespace
}  // namespace tamvo::printing
