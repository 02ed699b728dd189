/*
 * Checks the escaping and splitting of string literals, double formatting, and the full expression
 * cpp_json builds from a small mixed JSON tree.
 */
#include "config/gen/cpp_emit.h"

#include <gtest/gtest.h>

namespace tamvo::config::gen {
namespace {

TEST(CppEmit, StringLiteralsEscapeEveryAwkwardByte) {
  EXPECT_EQ(cpp_string_literal(""), "\"\"");
  EXPECT_EQ(cpp_string_literal("a\"b\\c"), R"("a\"b\\c")");
  // The explicit length keeps the '7' as a separate byte. The three-digit escape keeps it out of
  // the octal number.
  EXPECT_EQ(cpp_string_literal(std::string("\x01" "7", 2)), R"("\0017")");
  EXPECT_EQ(cpp_string_literal(std::string("\0", 1)), R"("\000")");
  EXPECT_EQ(cpp_string_literal("—"), R"("\342\200\224")");
  EXPECT_EQ(cpp_string_literal("?\?="), R"("\?\?=")");
  // A new line ends the source line; the next piece continues the same text.
  EXPECT_EQ(cpp_string_literal("a\nb\n"), "\"a\\n\"\n    \"b\\n\"");
  std::string long_text(250, 'x');
  std::string literal = cpp_string_literal(long_text);
  // 250 bytes split at 100 and 200 give three pieces and so two line breaks.
  EXPECT_EQ(std::count(literal.begin(), literal.end(), '\n'), 2);
}

TEST(CppEmit, DoublesAndJson) {
  EXPECT_EQ(cpp_double(1280), "1280.0");
  EXPECT_EQ(cpp_double(0.1), "0.1");
  EXPECT_EQ(cpp_double(-2.5), "-2.5");
  EXPECT_EQ(cpp_double(1e300), "1e+300");
  EXPECT_THROW(cpp_double(std::numeric_limits<double>::infinity()), std::invalid_argument);

  // The parsed 1 is unsigned and the -2 signed, which shows how the two integer kinds are written.
  EXPECT_EQ(cpp_json(nlohmann::json::parse(R"({"a": [1, -2, 1.5, "x", null, true], "b": {}, "c": []})")),
            "nlohmann::json::object({{\"a\", nlohmann::json::array({nlohmann::json(std::uint64_t{1u}), "
            "nlohmann::json(std::int64_t{-2}), nlohmann::json(1.5), nlohmann::json(\"x\"), "
            "nlohmann::json(nullptr), nlohmann::json(true)})}, {\"b\", nlohmann::json::object()}, "
            "{\"c\", nlohmann::json::array()}})");
}

}  // namespace
}  // namespace tamvo::config::gen
