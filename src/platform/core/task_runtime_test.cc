#include "platform/core/task_runtime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/panic.h"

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
    TaskRuntime::shared().spawn_blocking([&] {
      std::lock_guard lock(mu);
      ++warm;
      cv.notify_all();
    });
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return warm == 2; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let them go idle
  for (int i = 0; i < kJobs; ++i) {
    TaskRuntime::shared().spawn_blocking([&] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      bool all = cv.wait_for(lock, std::chrono::seconds(30), [&] { return started == kJobs; });
      if (all) ++finished;
      cv.notify_all();
    });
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

}  // namespace
}  // namespace tamvo
