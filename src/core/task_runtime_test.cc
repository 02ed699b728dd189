#include "core/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/panic.h"
#include "core/thread.h"

namespace tamvo {
namespace {

// Blocking jobs submitted together must run together: each one here waits
// until all of them have started, which only ends if none waits behind another.
TEST(TaskRuntime, BlockingJobsSubmittedTogetherRunAtOnce) {
  constexpr int kJobs = 6;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  int finished = 0;
  // Leave a few pool threads idle first: a wake-up of an idle thread must not
  // count for more than one waiting job.
  int warm = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(TaskRuntime::shared().spawn_blocking([&] {
      std::lock_guard lock(mu);
      ++warm;
      cv.notify_all();
    }));
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return warm == 2; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let them go idle
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(TaskRuntime::shared().spawn_blocking([&] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      bool all = cv.wait_for(lock, std::chrono::seconds(30), [&] { return started == kJobs; });
      if (all) ++finished;
      cv.notify_all();
    }));
  }
  std::unique_lock lock(mu);
  cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished == kJobs; });
  EXPECT_EQ(finished, kJobs);
}

TEST(TaskRuntime, BlockingThenGetsTheResultOrNothingAfterAPanic) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<int> good, bad;
  int answers = 0;
  spawn_blocking_then<int>([] { return 7; }, [&](std::optional<int> r) {
    std::lock_guard lock(mu);
    good = r;
    ++answers;
    cv.notify_all();
  });
  spawn_blocking_then<int>([]() -> int { throw Panic("listing failed"); }, [&](std::optional<int> r) {
    std::lock_guard lock(mu);
    bad = r;
    ++answers;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answers == 2; }));
  EXPECT_EQ(good, 7);
  EXPECT_FALSE(bad.has_value());
}

// Thread starts that fail while `failing` is set, as pthread_create does past the process limit.
struct Starts {
  std::atomic<bool> failing{false};
  std::atomic<int> tried{0};
  ThreadPool::StartFn fn() {
    return [this](std::function<void()> body, std::string name) -> Expected<bool> {
      ++tried;
      if (failing) return Error{"Resource temporarily unavailable (os error 11)"};
      return spawn_detached_thread(std::move(body), std::move(name));
    };
  }
};

struct Flag {
  std::mutex mu;
  std::condition_variable cv;
  int value = 0;
  void add() {
    std::lock_guard lock(mu);
    ++value;
    cv.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return value >= n; });
  }
};

TEST(ThreadPool, AFailedStartLeavesThePoolAsItWasAndTellsTheCaller) {
  // Pools live for the process: their threads may outlive the test.
  static Starts* starts = new Starts;
  static ThreadPool* pool = new ThreadPool("test-pool", 4, 0, starts->fn());
  static Flag* refused_ran = new Flag;
  static Flag* ran = new Flag;
  starts->failing = true;
  for (int i = 0; i < 3; ++i) {
    auto submitted = pool->submit([] { refused_ran->add(); });
    ASSERT_FALSE(submitted);
    EXPECT_EQ(submitted.error(), "Resource temporarily unavailable (os error 11)");
  }
  EXPECT_EQ(pool->threads(), 0u);
  // Threads start again: the next job runs, on one new thread, and the refused ones never do.
  starts->failing = false;
  ASSERT_TRUE(pool->submit([] { ran->add(); }));
  ASSERT_TRUE(ran->wait_for(1));
  EXPECT_EQ(pool->threads(), 1u);
  EXPECT_EQ(starts->tried.load(), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(refused_ran->value, 0);
}

TEST(ThreadPool, AJobRefusedBesideABusyThreadNeverRunsOnIt) {
  static Starts* starts = new Starts;
  static ThreadPool* pool = new ThreadPool("test-pool", 4, 0, starts->fn());
  static Flag* busy = new Flag;
  static Flag* release = new Flag;
  static Flag* refused_ran = new Flag;
  ASSERT_TRUE(pool->submit([] {
    busy->add();
    release->wait_for(1);
  }));
  ASSERT_TRUE(busy->wait_for(1));
  starts->failing = true;
  ASSERT_FALSE(pool->submit([] { refused_ran->add(); }));
  EXPECT_EQ(pool->threads(), 1u);
  release->add();
  // Once the busy thread is idle, a job for it needs no new thread: it runs, though starts still fail.
  static Flag* later = new Flag;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool submitted = false;
  while (!submitted && std::chrono::steady_clock::now() < deadline) {
    submitted = static_cast<bool>(pool->submit([] { later->add(); }));
    if (!submitted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(submitted);
  ASSERT_TRUE(later->wait_for(1));
  EXPECT_EQ(refused_ran->value, 0);
  EXPECT_EQ(pool->threads(), 1u);
}

}  // namespace
}  // namespace tamvo
