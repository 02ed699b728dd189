/*
 * Tests read_paper, which turns a command's arguments into either an error text or an optional
 * Paper. The result is no paper when the arguments are not an object, or when their "paper" member
 * is missing or null. It is a Paper when "paper" is an object with widthMm, heightMm and marginMm,
 * or a three-element array in that order. Anything else is refused with a reason text, and the
 * expected reasons fix both the wording and which fault is reported first.
 */
#include "printing/paper.h"

#include <gtest/gtest.h>

namespace tamvo::printing {
namespace {

using nlohmann::json;

TEST(ReadPaper, NoPaper) {
  // An array, a string or null in place of the whole arguments gives no paper, not an error, just
  // as a missing or null "paper" member does.
  for (const json& args : {json::object(), json::object({{"paper", nullptr}}), json::array({1, 2, 3}),
                           json("paper"), json(nullptr)}) {
    // got is a success-or-error whose success value is itself optional, so both layers are
    // checked.
    auto got = read_paper(args);
    ASSERT_TRUE(got.has_value()) << args.dump() << ": " << got.error();
    EXPECT_FALSE(got->has_value()) << args.dump();
  }
}

TEST(ReadPaper, ObjectAndArrayForms) {
  struct Case {
    json paper;
    Paper expected;
  };
  // Values are taken as they come: zero and negative sizes pass, key order in the text does not
  // matter, and the largest unsigned and smallest signed 64-bit integers come back as the nearest
  // doubles.
  const Case cases[] = {
      {json::parse(R"({"widthMm":210,"heightMm":297,"marginMm":10})"), {210, 297, 10}},
      {json::parse(R"({"marginMm":1.5,"heightMm":-2,"widthMm":0})"), {0, -2, 1.5}},
      {json::parse(R"({"widthMm":1e300,"heightMm":18446744073709551615,"marginMm":-9223372036854775808})"),
       {1e300, 18446744073709551615.0, -9223372036854775808.0}},
      // Members with other keys are ignored, whatever they hold.
      {json::parse(R"({"widthMm":100,"heightMm":150,"marginMm":0,"WidthMm":"x","extra":[true]})"), {100, 150, 0}},
      {json::parse(R"([210,297,10])"), {210, 297, 10}},
      {json::parse(R"([297.5,210,0.25])"), {297.5, 210, 0.25}},
  };
  for (const auto& c : cases) {
    // A "printer" member beside "paper" shows that other argument members do not disturb the read.
    auto got = read_paper(json::object({{"printer", "P"}, {"paper", c.paper}}));
    ASSERT_TRUE(got.has_value()) << c.paper.dump() << ": " << got.error();
    ASSERT_TRUE(got->has_value());
    // The double dereference unwraps the success and then the optional.
    EXPECT_EQ(**got, c.expected) << c.paper.dump();
  }
}

TEST(ReadPaper, Reasons) {
  struct Case {
    const char* paper;
    const char* reason;
  };
  // nlohmann::json keeps object keys sorted, so members are type-checked as heightMm, marginMm,
  // widthMm. That is why the seventh case reports heightMm's null although widthMm comes first in
  // the text. Missing fields are reported only once no member has a wrong type. Arrays are checked
  // element by element: too few elements give "with 3 elements", while a fourth element gives
  // "fewer elements" without being looked at.
  const Case cases[] = {
      {R"({})", "missing field `widthMm`"},
      {R"({"widthMm":210})", "missing field `heightMm`"},
      {R"({"widthMm":210,"heightMm":297})", "missing field `marginMm`"},
      {R"({"heightMm":297,"marginMm":1})", "missing field `widthMm`"},
      {R"({"widthMm":"x","heightMm":297,"marginMm":1})", "invalid type: string \"x\", expected f64"},
      // A wrong type wins over a missing field, and the first bad member in key order wins.
      {R"({"widthMm":"x"})", "invalid type: string \"x\", expected f64"},
      {R"({"widthMm":"x","marginMm":true,"heightMm":null})", "invalid type: unit value, expected f64"},
      {R"({"widthMm":"x","marginMm":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"widthMm":[],"heightMm":1,"marginMm":1})", "invalid type: sequence, expected f64"},
      {R"({"widthMm":{},"heightMm":1,"marginMm":1})", "invalid type: map, expected f64"},
      {R"([])", "invalid length 0, expected struct Paper with 3 elements"},
      {R"([210])", "invalid length 1, expected struct Paper with 3 elements"},
      {R"([210,297])", "invalid length 2, expected struct Paper with 3 elements"},
      {R"([210,297,1,2])", "invalid length 4, expected fewer elements in array"},
      {R"([210,297,1,"x"])", "invalid length 4, expected fewer elements in array"},  // not looked at
      {R"([210,"x"])", "invalid type: string \"x\", expected f64"},  // before the length
      {R"([210,297,"x",2])", "invalid type: string \"x\", expected f64"},
      {R"([null,297,1])", "invalid type: unit value, expected f64"},
      {R"(true)", "invalid type: boolean `true`, expected struct Paper"},
      {R"(false)", "invalid type: boolean `false`, expected struct Paper"},
      {R"(5)", "invalid type: integer `5`, expected struct Paper"},
      {R"(-5)", "invalid type: integer `-5`, expected struct Paper"},
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct Paper"},
      {R"("x")", "invalid type: string \"x\", expected struct Paper"},
  };
  for (const auto& c : cases) {
    // Each case is wrapped as the "paper" member, so failures come from reading the paper itself.
    auto got = read_paper(json::object({{"paper", json::parse(c.paper)}}));
    ASSERT_FALSE(got.has_value()) << c.paper;
    EXPECT_EQ(got.error(), c.reason) << c.paper;
  }
}

}  // namespace
}  // namespace tamvo::printing
