/*
 * Drives the shared probe pool only through `submit` and a probe channel. Each test submits probes
 * that block on a shared future, reads reports with a deadline, then releases the probes. The
 * first test sends three requests for one key and checks that the probe runs once while every
 * index still gets a report. The second holds every resolving thread with name probes and checks
 * that a literal-address probe still reports.
 */
#include "printing/probe_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>

namespace tamvo::printing {
namespace {

using namespace std::chrono_literals;

// A probe of one address that is under way answers every request for that address that
// comes meanwhile; none of them starts another.
TEST(ProbePool, OneProbeOfAnAddressAtATime) {
  // Counts calls of the probe. Each `submit` gets its own copy of the lambda, but all copies share
  // this counter by reference, so it counts runs across the copies.
  std::atomic<int> runs{0};
  std::promise<void> release;
  // A shared future lets every copy of the lambda wait on the same release, and one `set_value`
  // frees them all.
  std::shared_future<void> released = release.get_future().share();
  auto probe = [&runs, released] {
    ++runs;
    // Keeps the first run in flight so that the second and third submissions find the key already
    // pending and only add waiters.
    released.wait();
    return ProbePool::Outcome{true};
  };
  auto [sender, receiver] = make_probe_channel<ProbeReport>();
  std::string error;
  for (std::size_t index = 0; index < 3; ++index) {
    // The key is the same on every pass while the index is 0, 1, 2, so the pool should merge all
    // three into one probe.
    ASSERT_TRUE(ProbePool::shared().submit("test one address", true, probe, sender, index, error)) << error;
  }
  sender.reset();
  // Held: nothing reports yet, and the probe ran once.
  EXPECT_EQ(receiver.receive_until(std::chrono::steady_clock::now() + 200ms).status, RecvStatus::Timeout);
  EXPECT_EQ(runs.load(), 1);
  release.set_value();
  std::vector<std::size_t> reported;
  for (;;) {
    // Reads until any status other than Value; the 30-second deadline only bounds a pool that
    // never reports.
    auto got = receiver.receive_until(std::chrono::steady_clock::now() + 30s);
    if (got.status != RecvStatus::Value) break;
    EXPECT_TRUE(got.value->reachable);
    reported.push_back(got.value->index);
  }
  // Waiters are not asserted to report in any order, so the indexes are sorted before comparing.
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(runs.load(), 1);
}

// While every thread that may resolve names waits in a resolution, probes of literal
// addresses still run.
TEST(ProbePool, ProbesOfLiteralAddressesRunWhileNamesDoNotResolve) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto [held_sender, held_receiver] = make_probe_channel<ProbeReport>();
  std::string error;
  // With kResolvingProbeThreads at 8, ten held name probes fill every resolving slot and leave at
  // least two queued behind them.
  for (int i = 0; i < kResolvingProbeThreads + 2; ++i) {
    ASSERT_TRUE(ProbePool::shared().submit("test name " + std::to_string(i), true,
                                           [released] {
                                             released.wait();
                                             return ProbePool::Outcome{};
                                           },
                                           held_sender, static_cast<std::size_t>(i), error))
        << error;
  }
  auto [sender, receiver] = make_probe_channel<ProbeReport>();
  // `resolves` is false, so this probe may take one of the threads that name probes cannot use.
  ASSERT_TRUE(ProbePool::shared().submit("test literal", false, [] { return ProbePool::Outcome{true}; }, sender, 7,
                                         error));
  sender.reset();
  auto got = receiver.receive_until(std::chrono::steady_clock::now() + 30s);
  ASSERT_EQ(got.status, RecvStatus::Value);
  EXPECT_EQ(got.value->index, 7u);
  EXPECT_TRUE(got.value->reachable);
  // Releasing and then draining the held reports lets the held probes finish, so their threads are
  // not still blocked when later tests use the shared pool.
  release.set_value();
  held_sender.reset();
  while (held_receiver.receive_until(std::chrono::steady_clock::now() + 30s).status == RecvStatus::Value) {
  }
}

}  // namespace
}  // namespace tamvo::printing
