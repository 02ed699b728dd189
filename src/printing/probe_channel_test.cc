/*
 * Exercises the probe channel across threads and ownership changes. Values arrive before a
 * disconnect, and a receive times out while any sender lives. Sends fail once the receiver is
 * destroyed. Every copy or assignment of a sender counts until it is reset or destroyed.
 */
#include "printing/probe_channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace tamvo::printing {
namespace {

using namespace std::chrono_literals;
// A deadline far enough out that a receive only ends on a value or a disconnect.
auto soon() { return std::chrono::steady_clock::now() + 10s; }

TEST(ProbeChannel, ValuesThenDisconnectWhenEverySenderIsGone) {
  auto [sender, receiver] = make_probe_channel<int>();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each thread owns a copy of the sender, so the channel stays open until every thread's lambda
    // is destroyed, not just until the original is reset.
    threads.emplace_back([s = sender, i]() mutable { EXPECT_TRUE(s.send(i)); });
  }
  sender.reset();
  int sum = 0;
  for (int i = 0; i < 4; ++i) {
    auto got = receiver.receive_until(soon());
    ASSERT_EQ(got.status, RecvStatus::Value);
    sum += *got.value;
  }
  // Arrival order across threads is not fixed, so the sum checks that each value arrived once.
  EXPECT_EQ(sum, 0 + 1 + 2 + 3);
  // Waits until the last thread copy is gone, then reports a disconnect rather than a timeout.
  EXPECT_EQ(receiver.receive_until(soon()).status, RecvStatus::Disconnected);
  for (auto& t : threads) t.join();
}

TEST(ProbeChannel, QueuedValuesComeBeforeTheDisconnect) {
  auto [sender, receiver] = make_probe_channel<int>();
  sender.send(7);
  sender.reset();
  // The queue is drained before the sender count is looked at.
  EXPECT_EQ(receiver.receive_until(soon()).value, 7);
  EXPECT_EQ(receiver.receive_until(soon()).status, RecvStatus::Disconnected);
}

TEST(ProbeChannel, TimeOutWhileASenderLives) {
  auto [sender, receiver] = make_probe_channel<int>();
  auto got = receiver.receive_until(std::chrono::steady_clock::now() + 20ms);
  EXPECT_EQ(got.status, RecvStatus::Timeout);
  // A deadline in the past still hands out a queued value.
  sender.send(1);
  // The queue is checked before any wait, so a past deadline does not hide a waiting value.
  EXPECT_EQ(receiver.receive_until(std::chrono::steady_clock::now() - 1s).value, 1);
}

TEST(ProbeChannel, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_probe_channel<int>();
  Sender<int> copy = sender;
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(1));
  EXPECT_FALSE(copy.send(2));
}

TEST(ProbeChannel, CopiesAndAssignmentsCountAsSenders) {
  auto [sender, receiver] = make_probe_channel<int>();
  Sender<int> a = sender;
  Sender<int> b;
  b = a;
  sender.reset();
  a.reset();
  // Count trace: the original, a and b make 3; two resets leave 1, so b alone keeps the receive
  // waiting until it times out.
  EXPECT_EQ(receiver.receive_until(std::chrono::steady_clock::now() + 5ms).status, RecvStatus::Timeout);
  // Assigning an empty sender swaps b's state into the temporary, whose destruction drops the
  // count to 0.
  b = Sender<int>();
  EXPECT_EQ(receiver.receive_until(soon()).status, RecvStatus::Disconnected);
}

}  // namespace
}  // namespace tamvo::printing
