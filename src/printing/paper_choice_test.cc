/*
 * Tests the paper-choice steps one by one, then runs apply_paper end to end against a fake session
 * built from the printer's named papers and a log. Each ApplyPaper case lists the expected session
 * calls in order: the names asked, the paper or custom size set, the orientation, the four margins
 * and the fit-to-width call.
 */
#include "printing/paper_choice.h"

#include <gtest/gtest.h>

#include <limits>

#include "printing/fake_print_session_test_util.h"

namespace tamvo::printing {
namespace {

using testing::FakePrintSession;

// These are mm_to_points(210) by mm_to_points(297), and 148 by 210 for A5; they serve as the
// printer's named sizes.
constexpr PaperPoints kA4{595.2755905511812, 841.8897637795276};
constexpr PaperPoints kA5{419.52755905511816, 595.2755905511812};

TEST(PaperChoice, Conversions) {
  EXPECT_DOUBLE_EQ(mm_to_points(25.4), 72.0);
  // Exact equality holds because the conversion multiplies before it divides, which fixes the
  // rounding of each result.
  EXPECT_EQ(mm_to_points(10), 28.34645669291339);
  EXPECT_EQ(mm_to_points(210.4), 596.4094488188977);
  EXPECT_EQ(mm_to_points(296.6), 840.7559055118111);
  EXPECT_EQ(mm_to_points(100), 283.46456692913387);
  EXPECT_EQ(mm_to_points(150), 425.1968503937008);

  EXPECT_EQ(round_side(209.5), 210);
  EXPECT_EQ(round_side(209.49), 209);
  EXPECT_EQ(round_side(-0.5), -1);
  EXPECT_EQ(round_side(std::numeric_limits<double>::quiet_NaN()), 0);
  // Values beyond the 64-bit range saturate, and so does infinity, while NaN gives 0.
  EXPECT_EQ(round_side(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_side(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(round_side(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::max());

  EXPECT_EQ(shortest_decimal(210), "210");
  EXPECT_EQ(shortest_decimal(209.6), "209.6");
  EXPECT_EQ(shortest_decimal(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");
}

TEST(PaperChoice, FamiliesFromRoundedSides) {
  struct Case {
    double short_mm, long_mm;
    const char* family;  // nullptr: none
  };
  const Case cases[] = {
      {210, 297, "A4"}, {210.4, 296.6, "A4"}, {209.5, 297.49, "A4"}, {209.49, 297, nullptr},
      {148, 210, "A5"}, {105, 148, "A6"},     {148, 148, nullptr},    {297, 210, nullptr},
      {100, 150, nullptr},
  };
  for (const auto& c : cases) {
    auto family = iso_family(c.short_mm, c.long_mm);
    if (c.family) {
      ASSERT_TRUE(family) << c.short_mm << "x" << c.long_mm;
      EXPECT_STREQ(family->short_name, c.family);
    } else {
      EXPECT_FALSE(family) << c.short_mm << "x" << c.long_mm;
    }
  }
}

TEST(PaperChoice, CandidatesInOrder) {
  auto a4 = *iso_family(210, 297);
  // The fourth name carries the exact sides in shortest decimal form.
  EXPECT_EQ(paper_candidates(a4, 210, 297), (std::vector<std::string>{"A4", "a4", "iso-a4", "iso_a4_210x297mm"}));
  EXPECT_EQ(paper_candidates(a4, 209.6, 297)[3], "iso_a4_209.6x297mm");
  EXPECT_EQ(paper_candidates(a4, 210.4, 296.6)[3], "iso_a4_210.4x296.6mm");
  auto a6 = *iso_family(105, 148);
  EXPECT_EQ(paper_candidates(a6, 105, 148), (std::vector<std::string>{"A6", "a6", "iso-a6", "iso_a6_105x148mm"}));
}

TEST(PaperChoice, ToleranceIsStrict) {
  EXPECT_TRUE(paper_fits({100, 200}, 100, 200));
  EXPECT_TRUE(paper_fits({102.99, 197.01}, 100, 200));
  // A difference of exactly 3 points does not fit.
  EXPECT_FALSE(paper_fits({103, 200}, 100, 200));
  EXPECT_FALSE(paper_fits({100, 197}, 100, 200));
  EXPECT_FALSE(paper_fits({200, 100}, 100, 200));  // sides are not swapped
}

struct ApplyCase {
  const char* what;
  Paper paper;
  // std::less<> is transparent, so lookups need not build a std::string key.
  std::map<std::string, PaperPoints, std::less<>> printer_papers;
  std::vector<std::string> expected;
};

TEST(PaperChoice, ApplyPaper) {
  const std::vector<std::string> margins_10 = {"top 28.34645669291339", "bottom 28.34645669291339",
                                               "left 28.34645669291339", "right 28.34645669291339"};
  // Appends the margin entries, then the final "fit width" entry, to the expected head.
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    head.push_back("fit width");
    return head;
  };
  const std::vector<std::string> no_margin = {"top 0", "bottom 0", "left 0", "right 0"};
  // In the case of near A4 outside the tolerance, the printer's A4 width of 593.4 differs from
  // 596.41 by about 3.01 points. All four names are asked and the custom size is set. In the
  // negative case, a margin of -1 mm becomes about -2.83 points on every edge.
  const ApplyCase cases[] = {
      {"A4 known by its short name",
       {210, 297, 10}, {{"A4", kA4}}, with({"ask A4", "paper A4", "portrait"}, margins_10)},
      {"landscape tries the same A4 names",
       {297, 210, 10}, {{"a4", kA4}}, with({"ask A4", "ask a4", "paper a4", "landscape"}, margins_10)},
      {"ISO names come after the short ones",
       {210, 297, 0}, {{"iso_a4_210x297mm", kA4}},
       with({"ask A4", "ask a4", "ask iso-a4", "ask iso_a4_210x297mm", "paper iso_a4_210x297mm", "portrait"},
            no_margin)},
      {"the first that fits wins",
       {210, 297, 0}, {{"a4", kA4}, {"iso-a4", kA4}}, with({"ask A4", "ask a4", "paper a4", "portrait"}, no_margin)},
      {"a named paper of the wrong size is passed over",
       {210, 297, 0}, {{"A4", kA5}, {"iso-a4", kA4}},
       with({"ask A4", "ask a4", "ask iso-a4", "paper iso-a4", "portrait"}, no_margin)},
      {"near A4 fits A4 within the tolerance",
       {210.4, 296.6, 0}, {{"A4", kA4}}, with({"ask A4", "paper A4", "portrait"}, no_margin)},
      {"near A4 outside the tolerance becomes a custom size",
       {210.4, 296.6, 0}, {{"A4", {593.4, 841.8897637795276}}},
       with({"ask A4", "ask a4", "ask iso-a4", "ask iso_a4_210.4x296.6mm",
             "custom 596.4094488188977x840.7559055118111", "portrait"},
            no_margin)},
      {"no family: custom size, nothing asked",
       {100, 150, 0}, {{"A4", kA4}}, with({"custom 283.46456692913387x425.1968503937008", "portrait"}, no_margin)},
      {"a square paper is portrait",
       {148, 148, 0}, {}, with({"custom 419.52755905511816x419.52755905511816", "portrait"}, no_margin)},
      {"landscape custom keeps the short side first",
       {150, 100, 0}, {}, with({"custom 283.46456692913387x425.1968503937008", "landscape"}, no_margin)},
      {"the printer knows none of the names",
       {148, 210, 0}, {{"A4", kA4}},
       with({"ask A5", "ask a5", "ask iso-a5", "ask iso_a5_148x210mm", "custom 419.52755905511816x595.2755905511812",
             "portrait"},
            no_margin)},
      {"negative values pass unchanged",
       {-10, -20, -1}, {},
       with({"custom -56.69291338582678x-28.34645669291339", "landscape"},
            {"top -2.834645669291339", "bottom -2.834645669291339", "left -2.834645669291339",
             "right -2.834645669291339"})},
  };
  // Each case gets a fresh log and session, so its expected entries stand alone.
  for (const auto& c : cases) {
    std::vector<std::string> log;
    FakePrintSession session(c.printer_papers, log);
    apply_paper(session, c.paper);
    // The case's description names the case that fails.
    EXPECT_EQ(log, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tamvo::printing
