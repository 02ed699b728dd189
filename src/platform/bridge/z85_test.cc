/*
 * Tests Z85 encoding against fixed vectors and its refusal of lengths that are not a multiple of
 * four. Then tests the invocation key: its length and content from a supplied byte source,
 * distinctness from the system source, and the error when the source fails.
 */
#include "platform/bridge/z85.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <vector>

#include "platform/bridge/invocation_key.h"

namespace tamvo::bridge {
namespace {

TEST(Z85, EncodesKnownVectors) {
  // The reference vector of the Z85 definition, and the extremes of a group.
  const std::vector<std::uint8_t> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{0, 0, 0, 0}), "00000");
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
  // Empty input is a multiple of four, so it encodes to empty text rather than being refused.
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{}), "");
}

TEST(Z85, RefusesLengthsThatAreNotWholeGroups) {
  // Lengths 5, 15 and 17 check that a partial trailing group is refused, not only a short first
  // one.
  for (std::size_t n : {1u, 2u, 3u, 5u, 15u, 17u}) {
    EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>(n, 7)).has_value()) << n;
  }
}

TEST(InvocationKey, TwentyCharactersFromSixteenRandomBytes) {
  std::size_t asked = 0;
  auto key = make_invocation_key([&](std::span<std::uint8_t> buf) {
    asked = buf.size();
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(i * 17);
    return true;
  });
  ASSERT_TRUE(key.has_value());
  // The key draws exactly 16 source bytes, which make 4 groups of 5 characters, hence 20.
  EXPECT_EQ(asked, 16u);
  EXPECT_EQ(key->size(), 20u);
  // Each byte is its index times 17, so the key must equal the Z85 text of those same 16 bytes.
  EXPECT_EQ(*key, *z85_encode(std::vector<std::uint8_t>{0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187,
                                                        204, 221, 238, 255}));
}

TEST(InvocationKey, SystemSourceGivesDistinctKeys) {
  std::set<std::string> keys;
  for (int i = 0; i < 32; ++i) {
    auto key = make_invocation_key();
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(key->size(), 20u);
    keys.insert(*key);
  }
  // Any repeated key would shrink the set below 32.
  EXPECT_EQ(keys.size(), 32u);
}

TEST(InvocationKey, SourceFailureIsAnError) {
  auto key = make_invocation_key([](std::span<std::uint8_t>) {
    errno = ENOSYS;
    return false;
  });
  ASSERT_FALSE(key.has_value());
  // The failing source sets errno, and the test checks only that the message names the random
  // source.
  EXPECT_NE(key.error().find("random source"), std::string::npos);
}

}  // namespace
}  // namespace tamvo::bridge
