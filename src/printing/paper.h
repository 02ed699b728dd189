#pragma once
// The optional "paper" argument of "print_page" and its reader.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace tamvo::printing {

/// A paper in millimetres; the margin is used for all four edges. No range is checked.
struct Paper {
  double width_mm = 0;
  double height_mm = 0;
  double margin_mm = 0;

  friend bool operator==(const Paper&, const Paper&) = default;
};

/// The expected-type text of errors about the paper as a whole: "struct Paper".
std::string expecting_paper();

/// Reads the member "paper" of the call's arguments: nothing when the arguments are not
/// an object, the member is absent or it is null; else a paper, or the reason it is not one.
Expected<std::optional<Paper>> read_paper(const nlohmann::json& args);

}  // namespace tamvo::printing
