/*
 * Turns a requested paper in millimetres into print-session settings. apply_paper orders the sides
 * short first and rounds them to look up an ISO family. It asks the session for each candidate
 * name of that family in turn and sets the first whose size fits; if none fits, it sets a custom
 * size in points. Orientation, four equal margins and the fit-to-width layout are set after the
 * paper.
 */
#include "printing/paper_choice.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tamvo::printing {
namespace {

// These are the only families that get named candidates; sides are short then long, in whole
// millimetres.
constexpr IsoPaper kIsoPapers[] = {
    {"A6", "iso_a6", 105, 148},
    {"A5", "iso_a5", 148, 210},
    {"A4", "iso_a4", 210, 297},
};

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    // Only ASCII capitals change; every other byte is kept.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

double mm_to_points(double mm) { return mm * 72.0 / 25.4; }

std::int64_t round_side(double mm) {
  if (std::isnan(mm)) return 0;
  // std::round sends halves away from zero: 209.5 gives 210 and -0.5 gives -1.
  double r = std::round(mm);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // Infinities land in these two branches as well.
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::optional<IsoPaper> iso_family(double short_mm, double long_mm) {
  const std::int64_t s = round_side(short_mm);
  const std::int64_t l = round_side(long_mm);
  for (const IsoPaper& paper : kIsoPapers) {
    // Both rounded sides must match exactly, short then long, so 297 by 210 finds nothing;
    // apply_paper passes sorted sides.
    if (paper.short_side == s && paper.long_side == l) return paper;
  }
  return std::nullopt;
}

std::string shortest_decimal(double value) {
  // Fixed notation of the largest doubles needs a little over 300 digits.
  char buf[400];
  // Fixed format without a precision gives the shortest digits that read back as value; for
  // example, 0.1 + 0.2 gives "0.30000000000000004".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::vector<std::string> paper_candidates(const IsoPaper& family, double short_mm, double long_mm) {
  std::string hyphenated = family.iso_name;
  for (char& c : hyphenated) {
    if (c == '_') c = '-';
  }
  return {
      family.short_name,
      ascii_lower(family.short_name),
      hyphenated,
      std::string(family.iso_name) + "_" + shortest_decimal(short_mm) + "x" + shortest_decimal(long_mm) + "mm",
  };
}

bool paper_fits(PaperPoints size, double short_pt, double long_pt) {
  return std::fabs(size.width - short_pt) < kPaperTolerance && std::fabs(size.height - long_pt) < kPaperTolerance;
}

void apply_paper(PrintSession& session, const Paper& paper) {
  // A square paper is portrait; with -10 by -20 the width is greater, so it is landscape with
  // short side -20 and long side -10.
  const bool landscape = paper.width_mm > paper.height_mm;
  const double short_mm = landscape ? paper.height_mm : paper.width_mm;
  const double long_mm = landscape ? paper.width_mm : paper.height_mm;
  const double short_pt = mm_to_points(short_mm);
  const double long_pt = mm_to_points(long_mm);

  bool named = false;
  if (auto family = iso_family(short_mm, long_mm)) {
    for (const std::string& name : paper_candidates(*family, short_mm, long_mm)) {
      auto size = session.paper_size(name);
      // 210.4 by 296.6 mm is about 596.41 by 840.76 pt; an A4 of 595.28 by 841.89 pt differs by
      // about 1.13 on each side and fits.
      if (size && paper_fits(*size, short_pt, long_pt)) {
        session.set_paper_name(name);
        named = true;
        break;
      }
    }
  }
  // The custom size keeps the short side first, whatever the orientation.
  if (!named) session.set_custom_paper_size({short_pt, long_pt});

  session.set_orientation(landscape ? PageOrientation::Landscape : PageOrientation::Portrait);
  const double margin = mm_to_points(paper.margin_mm);
  session.set_top_margin(margin);
  session.set_bottom_margin(margin);
  session.set_left_margin(margin);
  session.set_right_margin(margin);
  session.set_fit_to_width_uncentred();
}

}  // namespace tamvo::printing
