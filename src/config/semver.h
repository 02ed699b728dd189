#pragma once
// Semantic versions ("0.6.0", "1.2.3-beta.1+build.5"): parsing and precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tamvo::config {

struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers after "-", empty when none
  std::string build;        // dot-separated identifiers after "+", empty when none

  /// Same numbers, pre-release and build text.
  friend bool operator==(const Semver&, const Semver&) = default;
};

/// Parses a whole text as a semantic version; the error says what is wrong where.
Expected<Semver> parse_semver(std::string_view text);

/// Orders by semantic-version precedence: build metadata is ignored, a pre-release
/// ranks below its release, identifiers compare numerically or in ASCII order.
std::strong_ordering compare_precedence(const Semver& a, const Semver& b);

/// The version as text, "MAJOR.MINOR.PATCH[-PRE][+BUILD]".
std::string to_string(const Semver& version);

}  // namespace tamvo::config
