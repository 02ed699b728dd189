// The bridge's own posting, for a bridge that runs without an application.
#include "platform/bridge/bridge_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "core/main_loop_test_util.h"
#include "core/panic.h"

namespace tamvo::bridge {
namespace {

using tamvo::testing::pump_main_loop_until;

// The State is made on the test's thread, so the first post runs inline. The second post comes
// from another thread, so its work waits in the main loop until pumped, and ran_on proves it ran
// back on the test's thread.
TEST(BridgeStatePost, RunsAtOnceOnTheMainThreadAndLaterFromAnyOther) {
  auto state = std::make_shared<State>();
  bool ran = false;
  EXPECT_TRUE(state->post([&] { ran = true; }));
  EXPECT_TRUE(ran) << "at once on the main thread";

  ran = false;
  std::thread::id ran_on;
  bool posted = false;
  std::thread([&] {
    posted = state->post([&] {
      ran = true;
      ran_on = std::this_thread::get_id();
    });
  }).join();
  EXPECT_TRUE(posted);
  ASSERT_TRUE(pump_main_loop_until([&] { return ran; }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(BridgeStatePost, PanicInWorkPostedFromAnotherThreadEndsTheProcessWithItsReportAndStatus101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The panic call sits three lines below, and the expected report must cite its exact line.
  const unsigned line = __LINE__ + 3;
  auto post_a_panic = [] {
    auto state = std::make_shared<State>();
    std::thread([&] { state->post([] { panic("no answer for the page"); }); }).join();
    // The pump only delivers the posted work; the panic in it should end the child long before the
    // five seconds run out.
    pump_main_loop_until([] { return false; }, std::chrono::seconds(5));
  };
  EXPECT_EXIT(post_a_panic(), ::testing::ExitedWithCode(101),
              "panicked at src/platform/bridge/bridge_state_test\\.cc:" + std::to_string(line) +
                  ":\nno answer for the page");
}

}  // namespace
}  // namespace tamvo::bridge
