#pragma once
// Writing values as C++ source text for the generated configuration.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamvo::config::gen {

/// A C++ string literal with exactly these bytes; long or multi-line texts
/// become adjacent literals, one per source line.
std::string cpp_string_literal(std::string_view bytes);

/// A C++ literal of this double that reads back as the same value.
std::string cpp_double(double value);

/// A C++ expression that builds this JSON value member by member.
std::string cpp_json(const nlohmann::json& value);

}  // namespace tamvo::config::gen
