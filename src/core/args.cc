/*
 * Builds the command bridge's argument errors and reads members from a call's JSON arguments.
 * describe_json_value renders a value's kind for type errors. get_arg_member finds a key, and
 * get_string_arg adds a text check on top of it. Each failure is wrapped by invalid_args_error as
 * "invalid args `KEY` for command `COMMAND`: REASON".
 */
#include "core/args.h"

#include <charconv>
#include <cmath>

namespace tamvo {

namespace {
// to_chars gives the shortest text that reads back to the same double, so 2.0 prints as "2" and
// gets ".0" appended, while 1.5 or 1e+300 stay as they are. NaN and the infinities are named
// before to_chars runs.
std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  // Whole values keep a decimal point, as in "floating point `2.0`".
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}
}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
      return "unit value";
    case T::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case T::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case T::string:
      // Dumping the text as a JSON string adds the surrounding quotes and escapes quotes and
      // control characters inside it.
      return "string " + nlohmann::json(value.get<std::string>()).dump();
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    default:
      return "unknown value";
  }
}

std::string invalid_args_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return s;
}

Expected<const nlohmann::json*> get_arg_member(const CommandInvocation& invocation, std::string_view key) {
  const std::string& command = invocation.command;
  if (std::holds_alternative<std::vector<std::uint8_t>>(invocation.body)) {
    return Error{invalid_args_error(command, key,
                                    "command " + command + " expected a value for key " + std::string(key) +
                                        " but the IPC call used a bytes payload")};
  }
  const auto& args = std::get<nlohmann::json>(invocation.body);
  // A body that is not an object gets the same missing-key error as an object without the key.
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end()) {
    return Error{invalid_args_error(command, key, "command " + command + " missing required key " + std::string(key))};
  }
  // The pointer refers into invocation.body and lasts only as long as the invocation does.
  return &*it;
}

Expected<std::string> get_string_arg(const CommandInvocation& invocation, std::string_view key) {
  auto value = get_arg_member(invocation, key);
  if (!value) return Error{value.error()};
  if (!(*value)->is_string()) {
    return Error{invalid_args_error(invocation.command, key,
                                    "invalid type: " + describe_json_value(**value) + ", expected a string")};
  }
  return (*value)->get<std::string>();
}

}  // namespace tamvo
