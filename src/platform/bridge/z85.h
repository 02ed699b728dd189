#pragma once
// Z85, the printable encoding of binary data (4 bytes to 5 characters).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tamvo::bridge {

/// The Z85 text of `bytes`; empty when their length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace tamvo::bridge
