#pragma once
// The command bridge's argument reader and its error texts.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/invocation.h"

namespace tamvo {

/// The description of a JSON value in argument errors: "unit value",
/// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
/// "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

/// "invalid args `KEY` for command `COMMAND`: REASON".
std::string invalid_args_error(std::string_view command, std::string_view key, std::string_view reason);

/// The member `key` of the call's JSON-object arguments, or the bridge's
/// argument error for a missing key or a bytes payload.
Expected<const nlohmann::json*> get_arg_member(const CommandInvocation& invocation, std::string_view key);

/// Reads the text argument `key` of the call, or fails with the bridge's argument error.
Expected<std::string> get_string_arg(const CommandInvocation& invocation, std::string_view key);

}  // namespace tamvo
