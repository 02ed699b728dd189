/*
 * Reads the optional "paper" member of a call's JSON arguments into a Paper. The member may be an
 * object with widthMm, heightMm and marginMm, or an array of those three numbers in that order.
 * Errors come back as Expected errors whose text names the value found and the type or length
 * expected.
 */
#include "printing/paper.h"

#include <array>
#include <string_view>

#include "core/args.h"

namespace tamvo::printing {
namespace {

Expected<double> read_f64(const nlohmann::json& value) {
  // Integers and floating-point numbers are both accepted.
  if (!value.is_number()) return Error{"invalid type: " + describe_json_value(value) + ", expected f64"};
  return value.get<double>();
}

Expected<std::optional<Paper>> read_paper_map(const nlohmann::json& map) {
  static constexpr std::array<std::string_view, 3> kFields = {"widthMm", "heightMm", "marginMm"};
  std::array<std::optional<double>, 3> found;
  // The object's members come in ascending byte order of their keys.
  for (const auto& [key, value] : map.items()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (key != kFields[i]) continue;
      auto number = read_f64(value);
      if (!number) return Error{number.error()};
      found[i] = *number;
    }
  }
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // Missing fields are reported in kFields order, widthMm first.
    if (!found[i]) return Error{"missing field `" + std::string(kFields[i]) + "`"};
  }
  return std::optional<Paper>(Paper{*found[0], *found[1], *found[2]});
}

Expected<std::optional<Paper>> read_paper_sequence(const nlohmann::json& seq) {
  std::array<double, 3> values{};
  const std::size_t present = std::min<std::size_t>(seq.size(), values.size());
  // Element types are checked before the length, so [1, "x"] reports the type of "x"; elements
  // past the third are never read.
  for (std::size_t i = 0; i < present; ++i) {
    auto number = read_f64(seq[i]);
    if (!number) return Error{number.error()};
    values[i] = *number;
  }
  // For example, [1, 2] gives "invalid length 2, expected struct Paper with 3 elements".
  if (seq.size() < values.size()) {
    return Error{"invalid length " + std::to_string(seq.size()) + ", expected " + expecting_paper() +
                 " with 3 elements"};
  }
  if (seq.size() > values.size()) {
    return Error{"invalid length " + std::to_string(seq.size()) + ", expected fewer elements in array"};
  }
  return std::optional<Paper>(Paper{values[0], values[1], values[2]});
}

}  // namespace

std::string expecting_paper() { return "struct Paper"; }

Expected<std::optional<Paper>> read_paper(const nlohmann::json& args) {
  // Arguments that are not an object, an absent member and null all mean no paper; any other type,
  // such as a string or a number, is an error.
  if (!args.is_object()) return std::optional<Paper>();
  auto it = args.find("paper");
  if (it == args.end() || it->is_null()) return std::optional<Paper>();
  if (it->is_object()) return read_paper_map(*it);
  if (it->is_array()) return read_paper_sequence(*it);
  return Error{"invalid type: " + describe_json_value(*it) + ", expected " + expecting_paper()};
}

}  // namespace tamvo::printing
