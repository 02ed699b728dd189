#pragma once
// The per-run invocation key that every page call must carry.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/expected.h"

namespace tamvo::bridge {

/// Fills the buffer with random bytes; false (with errno set) when the source failed.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

/// The system random source (getrandom), retrying short reads and interruptions.
bool system_random(std::span<std::uint8_t> buffer);

/// A fresh key: 16 random bytes in Z85, 20 characters; the error names the source's failure.
Expected<std::string> make_invocation_key(const RandomSource& random = system_random);

}  // namespace tamvo::bridge
