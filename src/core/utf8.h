#pragma once
// Reading UTF-8 one sequence at a time, by the rules of the Unicode standard.

#include <cstddef>
#include <string_view>

namespace tamvo {

/// U+FFFD REPLACEMENT CHARACTER, as UTF-8: what a repair puts where bytes were not UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// What the bytes at one place of a text hold: a well-formed UTF-8 sequence, or else the
/// maximal invalid subpart there (a lead byte with as many fitting bytes as follow it
/// before the sequence breaks off; at least one byte), which a lossy reading replaces whole.
struct Utf8Step {
  std::size_t length = 0;
  bool valid = false;
};

/// The step at `pos` of `bytes`; `pos` is below `bytes.size()`.
Utf8Step utf8_step(std::string_view bytes, std::size_t pos);

/// True when `bytes` is well-formed UTF-8 (NUL characters included).
bool is_valid_utf8(std::string_view bytes);

}  // namespace tamvo
