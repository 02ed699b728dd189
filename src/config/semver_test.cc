/*
 * Checks parse_semver, to_string and compare_precedence against tables of texts. Accepted versions
 * must yield their parts and give back the exact text. Refused texts must produce an error that
 * quotes them. In an ascending list, every pair must compare as their indices do. A last case
 * shows build metadata changing equality but not precedence.
 */
#include "config/semver.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamvo::config {
namespace {

TEST(Semver, ParsesReleasePreReleaseAndBuild) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* pre;
    const char* build;
  };
  // The last entry is the largest value a std::uint64_t holds, so a component of exactly
  // UINT64_MAX must parse; one more, in the refused list, must fail.
  const Case cases[] = {
      {"0.6.0", 0, 6, 0, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.2.3-beta.1", 1, 2, 3, "beta.1", ""},
      {"1.2.3+build.05", 1, 2, 3, "", "build.05"},
      {"1.2.3-rc-1.x+sha.5114f85", 1, 2, 3, "rc-1.x", "sha.5114f85"},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Expected<Semver> v = parse_semver(c.text);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre_release, c.pre);
    EXPECT_EQ(v->build, c.build);
    // The round trip must reproduce the very text, so to_string may not normalise anything;
    // "build.05" keeps its leading zero.
    EXPECT_EQ(to_string(*v), c.text);
  }
}

TEST(Semver, RefusesMalformedTexts) {
  // Each text breaks one rule: missing or extra numbers, leading zeros (also in the numeric
  // pre-release "01"), an empty identifier, a character outside letters, digits and hyphen, a
  // second "+", overflow, or surrounding text and spaces.
  for (const char* text : {"", "0.6", "0.6.", "v0.6.0", " 0.6.0", "0.6.0 ", "01.6.0", "0.06.0", "0.6.00",
                           "0.6.0-", "0.6.0+", "0.6.0-a..b", "0.6.0-01", "0.6.0-a_b", "0.6.0+a+b", "1.2.3.4",
                           "18446744073709551616.0.0", "a.b.c", "0.6.0x"}) {
    SCOPED_TRACE(text);
    Expected<Semver> v = parse_semver(text);
    ASSERT_FALSE(v);
    // The error must contain the input in double quotes, so for "" the two quote marks alone are
    // looked for.
    EXPECT_NE(v.error().find(std::string("\"") + text + "\""), std::string::npos) << v.error();
  }
}

TEST(Semver, PrecedenceFollowsTheSemverOrder) {
  // Each entry ranks strictly below the next.
  const std::vector<const char*> ascending = {
      "0.9.9", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "10.0.0"};
  // All pairs, each with itself too, so the expected ordering is just i <=> j; "beta.2" below
  // "beta.11" shows numeric identifiers compare as numbers.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      Semver a = *parse_semver(ascending[i]);
      Semver b = *parse_semver(ascending[j]);
      EXPECT_EQ(compare_precedence(a, b), i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(Semver, BuildMetadataDoesNotChangePrecedenceButDoesEquality) {
  Semver a = *parse_semver("1.0.0+a");
  Semver b = *parse_semver("1.0.0+b");
  EXPECT_EQ(compare_precedence(a, b), std::strong_ordering::equal);
  // Defaulted operator== compares build as well.
  EXPECT_NE(a, b);
  EXPECT_EQ(*parse_semver("0.6.0"), (Semver{0, 6, 0, "", ""}));
}

}  // namespace
}  // namespace tamvo::config
