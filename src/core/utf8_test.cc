#include "core/utf8.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tamvo {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X ", b);
    out += two;
  }
  return out;
}

// The step at the start of each text, at the edges of every range of the UTF-8 table.
TEST(Utf8, StepsFollowTheRangesOfWellFormedSequences) {
  struct Case {
    std::string_view in;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {std::string_view("\0", 1), 1, true},
      {"\x7F", 1, true},
      {"\x80", 1, false},              // a continuation byte on its own
      {"\xC1\xBF", 1, false},          // overlong lead
      {"\xC2\x80", 2, true},
      {"\xDF\xBF", 2, true},
      {"\xC2", 1, false},              // cut off at the end
      {"\xC2" "A", 1, false},
      {"\xE0\x9F\xBF", 1, false},      // overlong
      {"\xE0\xA0\x80", 3, true},
      {"\xED\x9F\xBF", 3, true},       // U+D7FF
      {"\xED\xA0\x80", 1, false},      // a surrogate
      {"\xEF\xB7\x90", 3, true},       // U+FDD0 and U+FFFE, noncharacters, are well-formed
      {"\xEF\xBF\xBE", 3, true},
      {"\xE2\x82", 2, false},          // the start of a sequence that breaks off: one subpart
      {"\xE2\x82" "A", 2, false},
      {"\xF0\x8F\xBF\xBF", 1, false},  // overlong
      {"\xF0\x90\x80\x80", 4, true},   // U+10000
      {"\xF4\x8F\xBF\xBF", 4, true},   // U+10FFFF
      {"\xF4\x90\x80\x80", 1, false},  // past U+10FFFF
      {"\xF0\x9F\x98", 3, false},
      {"\xF0\x9F\x98" "A", 3, false},
      {"\xF5\x80\x80\x80", 1, false},
      {"\xFF", 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Step step = utf8_step(c.in, 0);
    EXPECT_EQ(step.length, c.length) << hex(c.in);
    EXPECT_EQ(step.valid, c.valid) << hex(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid && c.length == c.in.size()) << hex(c.in);
    // GLib's check says the same of text without NUL bytes, which it refuses.
    if (c.in.find('\0') == std::string_view::npos) {
      EXPECT_EQ(is_valid_utf8(c.in), g_utf8_validate(c.in.data(), static_cast<gssize>(c.in.size()), nullptr) != FALSE)
          << hex(c.in);
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(std::string_view("a\0\xC3\xA9", 4)));
  EXPECT_FALSE(is_valid_utf8("caf\xC3\xA9\xE9"));
}

}  // namespace
}  // namespace tamvo
