#pragma once
// How a requested paper becomes print settings: orientation, ISO family,
// named-paper candidates and the custom size to fall back to.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/print_session.h"
#include "printing/paper.h"

namespace tamvo::printing {

/// A named paper fits when both sides differ by strictly less than this many points.
inline constexpr double kPaperTolerance = 3.0;

/// An ISO paper the job knows by name; sides in whole millimetres.
struct IsoPaper {
  const char* short_name;  // "A4"
  const char* iso_name;    // "iso_a4"
  std::int64_t short_side;
  std::int64_t long_side;
};

/// Millimetres to points: mm × 72 ÷ 25.4, the multiplication first.
double mm_to_points(double mm);

/// The nearest whole number, halves away from zero; saturated to the 64-bit range, 0 for NaN.
std::int64_t round_side(double mm);

/// The ISO paper (A6, A5, A4) whose sides are the rounded sides, if any.
std::optional<IsoPaper> iso_family(double short_mm, double long_mm);

/// The shortest decimal text that reads back as `value`, without an exponent ("210", "209.6").
std::string shortest_decimal(double value);

/// The four paper names to try for `family` and the exact sides, in order.
std::vector<std::string> paper_candidates(const IsoPaper& family, double short_mm, double long_mm);

/// Whether a named paper of `size` fits sides of `short_pt` by `long_pt` points.
bool paper_fits(PaperPoints size, double short_pt, double long_pt);

/// Sets the paper, orientation, margins and layout of `paper` on `session`.
void apply_paper(PrintSession& session, const Paper& paper);

}  // namespace tamvo::printing
