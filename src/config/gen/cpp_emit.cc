/*
 * Turns configuration values into C++ source text. cpp_string_literal writes exact-byte string
 * literals. cpp_double writes doubles that read back as the same value. cpp_json walks a JSON
 * value recursively and uses the other two functions for strings, keys and floats.
 */
#include "config/gen/cpp_emit.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace tamvo::config::gen {

// Escapes quote, backslash, '?' and every byte outside printable ASCII. The output is split into
// adjacent literals, which C++ joins back into one text.
std::string cpp_string_literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t on_line = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '?': out += "\\?"; break;  // never part of a trigraph-like sequence
      default:
        // Octal escapes stop after at most three digits, so always writing three ends the escape.
        // Byte 0x01 followed by '7' becomes "\0017", and UTF-8 bytes such as those of "—" become
        // "\342\200\224".
        if (c < 0x20 || c >= 0x7f) {
          // Three octal digits always, so that a following digit is never read into the escape.
          char esc[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                         static_cast<char>('0' + (c & 7)), 0};
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
    // Counts input bytes, not output characters, so an escaped piece can be longer than 100
    // characters.
    ++on_line;
    bool more = i + 1 < bytes.size();
    // Breaks after a newline byte or every 100 bytes, but only when more bytes follow, so there is
    // never an empty last piece. 250 bytes give pieces of 100, 100 and 50.
    if (more && (c == '\n' || on_line >= 100)) {
      out += "\"\n    \"";
      on_line = 0;
    }
  }
  out += "\"";
  return out;
}

// std::to_chars writes the shortest text that reads back exactly.
std::string cpp_double(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("a configuration number must be finite");
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  std::string text(buf, end);
  // Adds ".0" when the text has neither a point nor an exponent, so 1280 becomes "1280.0" and
  // stays a double literal. "1e+300" is kept as it is.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string cpp_json(const nlohmann::json& value) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null:
      return "nlohmann::json(nullptr)";
    case json::value_t::boolean:
      return value.get<bool>() ? "nlohmann::json(true)" : "nlohmann::json(false)";
    case json::value_t::number_integer: {
      std::int64_t n = value.get<std::int64_t>();
      // 9223372036854775808 does not fit in int64_t, so writing "-9223372036854775808" would not
      // give this value. The minimum is named through numeric_limits instead.
      if (n == std::numeric_limits<std::int64_t>::min())
        return "nlohmann::json(std::numeric_limits<std::int64_t>::min())";
      return "nlohmann::json(std::int64_t{" + std::to_string(n) + "})";
    }
    case json::value_t::number_unsigned:
      // nlohmann stores parsed non-negative integers here, so 1 becomes std::uint64_t{1u}.
      return "nlohmann::json(std::uint64_t{" + std::to_string(value.get<std::uint64_t>()) + "u})";
    case json::value_t::number_float:
      return "nlohmann::json(" + cpp_double(value.get<double>()) + ")";
    case json::value_t::string:
      return "nlohmann::json(" + cpp_string_literal(value.get_ref<const std::string&>()) + ")";
    case json::value_t::array: {
      // An empty array gets its own explicit form, so it is written as an array and not an empty
      // brace list.
      if (value.empty()) return "nlohmann::json::array()";
      std::string out = "nlohmann::json::array({";
      for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + cpp_json(value[i]);
      return out + "})";
    }
    case json::value_t::object: {
      if (value.empty()) return "nlohmann::json::object()";
      std::string out = "nlohmann::json::object({";
      bool first = true;
      // Members follow nlohmann's iteration order, and each is written as a {key, value} pair.
      for (const auto& [key, member] : value.items()) {
        out += (first ? "{" : ", {") + cpp_string_literal(key) + ", " + cpp_json(member) + "}";
        first = false;
      }
      return out + "})";
    }
    default:
      // Reached for value types with no plain JSON form, such as binary.
      throw std::invalid_argument("a configuration value must be plain JSON");
  }
}

}  // namespace tamvo::config::gen
