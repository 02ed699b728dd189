/*
 * Tests the channel argument parser on exact and malformed forms. Also tests that queued messages
 * are found only by their exact slot, taken once, forgotten with their context or web view, and
 * capped per context.
 */
#include "platform/bridge/channel_queue.h"

#include <gtest/gtest.h>

namespace tamvo::bridge {
namespace {

TEST(ChannelArgument, OnlyTheExactFormNamesAChannel) {
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:0"), 0u);
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:42"), 42u);
  // Accepted, while the next number in the bad list is refused, so the bound lies between them.
  EXPECT_EQ(parse_channel_argument("__CHANNEL__:9007199254740991"), 9007199254740991u);
  // Refused: no digits, signs, spaces, trailing text, the wrong case or prefix, and numbers past
  // the bound, with or without overflow.
  for (const char* bad : {"", "__CHANNEL__:", "__CHANNEL__:-1", "__CHANNEL__:+1", "__CHANNEL__: 1", "__CHANNEL__:1 ",
                          "__CHANNEL__:1x", "__channel__:1", "CHANNEL:1", "__CHANNEL__:9007199254740992",
                          "__CHANNEL__:99999999999999999999"}) {
    EXPECT_FALSE(parse_channel_argument(bad).has_value()) << bad;
  }
}

TEST(ChannelQueue, MessagesWaitForTheirOwnSlotOnly) {
  ChannelQueue q;
  const ChannelSlot slot{1, 2, 3, 0};
  ASSERT_TRUE(q.put(slot, "\"big\""));
  // A take must match all four slot fields; each differing field finds nothing.
  EXPECT_FALSE(q.take(ChannelSlot{1, 2, 3, 1}).has_value());
  EXPECT_FALSE(q.take(ChannelSlot{1, 9, 3, 0}).has_value());  // another frame context
  EXPECT_FALSE(q.take(ChannelSlot{7, 2, 3, 0}).has_value());  // another web view
  // "\"big\"" is five characters: two quotes and three letters.
  EXPECT_EQ(q.waiting_bytes(1, 2), 5u);
  EXPECT_EQ(q.take(slot), "\"big\"");
  EXPECT_FALSE(q.take(slot).has_value());  // once only
  EXPECT_EQ(q.waiting_bytes(1, 2), 0u);
}

TEST(ChannelQueue, GoneContextsAndViewsLeaveNothingBehind) {
  ChannelQueue q;
  q.put({1, 2, 3, 0}, "1");
  q.put({1, 5, 3, 0}, "2");
  q.put({4, 2, 3, 0}, "3");
  // Dropping one context leaves the other context of the same view and other views alone.
  q.drop_context(1, 2);
  EXPECT_FALSE(q.take({1, 2, 3, 0}).has_value());
  EXPECT_TRUE(q.take({1, 5, 3, 0}).has_value());
  q.drop_webview(4);
  EXPECT_FALSE(q.take({4, 2, 3, 0}).has_value());
  // drop_webview clears the byte totals too, not only the messages.
  EXPECT_EQ(q.waiting_bytes(4, 2), 0u);
}

TEST(ChannelQueue, AContextCannotHoardMemory) {
  ChannelQueue q;
  const std::string chunk(ChannelQueue::kMaxWaitingBytesPerContext / 2, 'x');
  EXPECT_TRUE(q.put({1, 1, 1, 0}, chunk));
  // The two halves reach the cap exactly.
  EXPECT_TRUE(q.put({1, 1, 1, 1}, chunk));
  EXPECT_FALSE(q.put({1, 1, 1, 2}, "y"));
  EXPECT_TRUE(q.put({1, 2, 1, 0}, "y"));  // another context has room of its own
  // Taking one half frees its bytes, so the refused one-byte put now fits.
  q.take({1, 1, 1, 0});
  EXPECT_TRUE(q.put({1, 1, 1, 2}, "y"));
}

}  // namespace
}  // namespace tamvo::bridge
