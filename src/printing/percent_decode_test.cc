/*
 * Checks percent_decode against a table. Only "%" followed by two hex digits of either case is
 * decoded, shorter or non-hex runs stay as written, "+" stays, and a byte that is not valid UTF-8
 * becomes U+FFFD.
 */
#include "printing/percent_decode.h"

#include <gtest/gtest.h>

namespace tamvo::printing {
namespace {

TEST(PercentDecode, Table) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"%41", "A"},
      {"x%4", "x%4"},
      {"%4", "%4"},
      {"%", "%"},
      {"%%41", "%A"},
      {"%zz", "%zz"},
      {"%+F", "%+F"},
      {"a+b", "a+b"},
      {"%2b%2B", "++"},
      {"%C3%A9", "\xC3\xA9"},
      {"%E9", "\xEF\xBF\xBD"},
      {"Office%20Jet", "Office Jet"},
      {"%3A%5d", ":]"},
      {"%00", std::string_view("\0", 1)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tamvo::printing
