/*
 * Tests the main-loop helpers by pumping the default context on the test's own thread. Posted work
 * runs later on that thread, by priority and then in posting order. Delayed work waits and can be
 * taken back by its id. A panic in any posting form ends the process with status 101 and its
 * report.
 */
#include "core/main_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/main_loop_test_util.h"
#include "core/panic.h"

namespace tamvo {
namespace {

using Clock = std::chrono::steady_clock;
using testing::pump_main_loop_until;

// From the thread that turns the loop and from any other, the work runs later, on the loop's thread.
TEST(MainLoop, PostedWorkRunsLaterOnTheLoopsThread) {
  // The worker case posts and joins before the check. At that point the work is queued but the
  // loop has not turned yet, so ran must still be false.
  for (bool from_worker : {false, true}) {
    bool ran = false;
    std::thread::id ran_on;
    auto post = [&] {
      post_to_main_loop([&] {
        ran = true;
        ran_on = std::this_thread::get_id();
      });
    };
    if (from_worker) {
      std::thread(post).join();
    } else {
      post();
    }
    EXPECT_FALSE(ran) << "never inside the caller's own call (from a worker: " << from_worker << ")";
    ASSERT_TRUE(pump_main_loop_until([&] { return ran; }));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
  }
}

TEST(MainLoop, WorkRunsByPriorityThenInTheOrderPosted) {
  std::vector<std::string> order;
  post_to_main_loop([&] { order.push_back("first"); });
  post_to_main_loop([&] { order.push_back("second"); });
  // G_PRIORITY_HIGH is numerically lower than the default, so "urgent" runs first although it was
  // posted last. The two default-priority items keep their posting order.
  post_to_main_loop([&] { order.push_back("urgent"); }, G_PRIORITY_HIGH);
  ASSERT_TRUE(pump_main_loop_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"urgent", "first", "second"}));
}

// Each delayed form waits for its delay (the coarse one to within a second of it); work taken
// back by its source's id never runs.
TEST(MainLoop, DelayedWorkWaitsForItsDelayUnlessTakenBack) {
  struct Case {
    const char* name;
    std::chrono::milliseconds at_least;
    unsigned (*post)(std::function<void()>);
  };
  const Case cases[] = {
      {"milliseconds", std::chrono::milliseconds(200),
       [](std::function<void()> work) {
         return post_to_main_loop_after(std::chrono::milliseconds(200), std::move(work));
       }},
      {"seconds", std::chrono::seconds(1),
       [](std::function<void()> work) {
         // This is posted for two seconds but checked against one. The coarse timer may fire up to
         // a second early, so 2 s minus 1 s gives the lower bound.
         return post_to_main_loop_after_seconds(std::chrono::seconds(2), std::move(work));
       }},
  };
  for (const auto& c : cases) {
    const auto posted = Clock::now();
    bool taken_back_ran = false;
    const unsigned taken_back = c.post([&] { taken_back_ran = true; });
    Clock::time_point ran;
    bool done = false;
    c.post([&] {
      ran = Clock::now();
      done = true;
    });
    // Removing the first source by its id must succeed before pumping starts. Its work must never
    // run while the second source fires.
    EXPECT_TRUE(g_source_remove(taken_back)) << c.name;
    ASSERT_TRUE(pump_main_loop_until([&] { return done; })) << c.name;
    EXPECT_GE(ran - posted, c.at_least) << c.name;
    EXPECT_FALSE(taken_back_ran) << c.name;
  }
}

TEST(MainLoop, PanicInPostedWorkEndsTheProcessWithItsReportAndStatus101) {
  // The threadsafe style re-runs the test binary for each death test instead of forking a process
  // that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*post)(std::function<void()>);
  };
  const Case cases[] = {
      {"when idle", [](std::function<void()> work) { post_to_main_loop(std::move(work)); }},
      {"after a delay",
       [](std::function<void()> work) { post_to_main_loop_after(std::chrono::milliseconds(1), std::move(work)); }},
      {"after seconds",
       [](std::function<void()> work) { post_to_main_loop_after_seconds(std::chrono::seconds(1), std::move(work)); }},
  };
  for (const auto& c : cases) {
    // The panic call sits two lines below, so __LINE__ + 2 is the line the report must name.
    // Moving either line breaks the expected text.
    const unsigned line = __LINE__ + 2;
    auto post_a_panic = [&] {
      std::thread([&] { c.post([] { panic("the disk is full"); }); }).join();
      // The pump never stops early, so the posted panic must end the child within these five
      // seconds for EXPECT_EXIT to see status 101.
      pump_main_loop_until([] { return false; }, std::chrono::seconds(5));
    };
    EXPECT_EXIT(post_a_panic(), ::testing::ExitedWithCode(101),
                "panicked at src/core/main_loop_test\\.cc:" + std::to_string(line) + ":\nthe disk is full")
        << c.name;
  }
}

}  // namespace
}  // namespace tamvo
