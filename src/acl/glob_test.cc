/*
 * Checks whole-label matching against a table of patterns, labels and expected results, and checks
 * that malformed patterns fail with an error that quotes them.
 */
#include "acl/glob.h"

#include <gtest/gtest.h>

namespace tamvo::acl {
namespace {

TEST(GlobPattern, MatchesWholeLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"main", " main", false},
      {"", "", true},
      {"", "main", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"main*", "xmain", false},
      {"*-settings", "user-settings", true},
      {"*-settings", "user-settings2", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcZ", false},
      {"a**b", "ab", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"m?in", "m\xc3\xa4in", true},  // "?" takes one character, not one byte
      {"w[0-9]", "w7", true},
      {"w[0-9]", "wx", false},
      {"w[!0-9]", "wx", true},
      {"w[!0-9]", "w7", false},
      {"[]]", "]", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"\xff", "\xff", true},  // bytes that are not UTF-8 still compare exactly
      {"\xff", "\xfe", false},
  };
  for (const auto& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    // Every pattern in the table must compile; a failure prints the error text.
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.matches) << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
    // text() gives back the source exactly, which the equality operator depends on.
    EXPECT_EQ(glob->text(), c.pattern);
  }
}

TEST(GlobPattern, RefusesMalformedPatterns) {
  // Covers each compile error: an unclosed class (twice), a trailing escape and a reversed range.
  for (const char* pattern : {"[abc", "w[", "x\\", "[z-a]"}) {
    auto glob = GlobPattern::compile(pattern);
    EXPECT_FALSE(glob) << pattern;
    if (!glob) {
      EXPECT_NE(glob.error().find(pattern), std::string::npos) << glob.error();
    }
  }
}

}  // namespace
}  // namespace tamvo::acl
