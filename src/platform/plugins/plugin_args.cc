/*
 * Reads typed command arguments for plugins. get_arg_member fetches the key's JSON value, or gives
 * an error for a missing key or a non-JSON body. Each reader then checks the type and turns a
 * mismatch into the bridge's "invalid args" text, using describe_json_value to show the value.
 */
#include "platform/plugins/plugin_args.h"

#include "core/args.h"

namespace tamvo::plugins {
Expected<bool> get_bool_arg(const CommandInvocation& invocation, std::string_view key) {
  auto value = get_arg_member(invocation, key);
  if (!value) return Error{value.error()};
  if (!(*value)->is_boolean()) {
    return Error{invalid_args_error(invocation.command, key,
                                    "invalid type: " + describe_json_value(**value) + ", expected a boolean")};
  }
  return (*value)->get<bool>();
}

Expected<std::int64_t> get_int_arg(const CommandInvocation& invocation, std::string_view key, std::int64_t min,
                                   std::int64_t max) {
  auto value = get_arg_member(invocation, key);
  if (!value) return Error{value.error()};
  const nlohmann::json& v = **value;
  const std::string range = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  // nlohmann marks non-negative integers as unsigned, so they are compared as uint64 first; with
  // min 1 and max INT64_MAX, 5 passes.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // Checking max >= 0 before the cast keeps a negative max from turning into a huge unsigned
    // bound.
    if (max >= 0 && n <= static_cast<std::uint64_t>(max) && static_cast<std::int64_t>(n) >= min) {
      return static_cast<std::int64_t>(n);
    }
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= min && n <= max) return n;
  }
  // An integer out of range reads "invalid value", anything else "invalid type": -1 against
  // 1..INT64_MAX gives "invalid value: integer `-1`", while "1" gives "invalid type: string".
  const char* kind = v.is_number_integer() ? "invalid value: " : "invalid type: ";
  return Error{invalid_args_error(invocation.command, key, kind + describe_json_value(v) + ", expected " + range)};
}

}  // namespace tamvo::plugins
