/*
 * Checks get_string_arg against a table of call bodies. Each body is paired with either the exact
 * error text or, after a leading "=", the string it should yield. A second test checks that
 * describe_json_value quotes a string value.
 */
#include "core/args.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace {

// Builds a call of command print_page that carries only a body. Every expected error in the table
// names this command, so renaming it changes each message.
CommandInvocation call_with(InvocationBody body) {
  CommandInvocation inv;
  inv.command = "print_page";
  inv.body = std::move(body);
  return inv;
}

TEST(GetStringArg, ReasonsAndDescriptions) {
  using nlohmann::json;
  const std::string prefix = "invalid args `printer` for command `print_page`: ";
  struct Case {
    InvocationBody body;
    std::string expected;  // error text, or "=value"
  };
  // An array body gives the same missing-key error as an empty object, while a bytes body has its
  // own error. Integers and floating values are told apart in the text, so 2.0 keeps its decimal
  // point.
  const Case cases[] = {
      {json::object({{"printer", "Office"}}), "=Office"},
      {json::object({{"printer", ""}}), "="},
      {json::object(), prefix + "command print_page missing required key printer"},
      {json::array({"Office"}), prefix + "command print_page missing required key printer"},
      {std::vector<std::uint8_t>{1, 2}, prefix +
           "command print_page expected a value for key printer but the IPC call used a bytes payload"},
      {json::object({{"printer", nullptr}}), prefix + "invalid type: unit value, expected a string"},
      {json::object({{"printer", 5}}), prefix + "invalid type: integer `5`, expected a string"},
      {json::object({{"printer", -5}}), prefix + "invalid type: integer `-5`, expected a string"},
      {json::object({{"printer", 1.5}}), prefix + "invalid type: floating point `1.5`, expected a string"},
      {json::object({{"printer", 2.0}}), prefix + "invalid type: floating point `2.0`, expected a string"},
      {json::object({{"printer", true}}), prefix + "invalid type: boolean `true`, expected a string"},
      {json::object({{"printer", json::array()}}), prefix + "invalid type: sequence, expected a string"},
      {json::object({{"printer", json::object()}}), prefix + "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    auto got = get_string_arg(call_with(c.body), "printer");
    // A leading "=" marks success and the rest is the value, so "=Office" expects "Office". No
    // error can match this branch, because each one begins with the prefix.
    if (c.expected.starts_with("=")) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.expected.substr(1));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.expected);
    }
  }
}

TEST(DescribeJsonValue, QuotesStrings) {
  EXPECT_EQ(describe_json_value(nlohmann::json("x")), "string \"x\"");
}

}  // namespace
}  // namespace tamvo
