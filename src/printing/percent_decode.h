#pragma once
// Percent-decoding of device-URI parts.

#include <string>
#include <string_view>

namespace tamvo::printing {

/// `text` with each "%" and two hex digits turned into that byte ("+" stays),
/// then read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace tamvo::printing
