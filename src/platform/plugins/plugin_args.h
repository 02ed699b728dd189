#pragma once
// Argument readers of the platform's plugins, with the bridge's argument errors.

#include <cstdint>
#include <string_view>

#include "core/expected.h"
#include "core/invocation.h"

namespace tamvo::plugins {

/// Reads the boolean argument `key`, or fails with the bridge's argument error.
Expected<bool> get_bool_arg(const CommandInvocation& invocation, std::string_view key);

/// Reads the integer argument `key` within [min, max], or fails with the bridge's argument error.
Expected<std::int64_t> get_int_arg(const CommandInvocation& invocation, std::string_view key, std::int64_t min,
                                   std::int64_t max);

}  // namespace tamvo::plugins
