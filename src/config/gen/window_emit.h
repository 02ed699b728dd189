#pragma once
// Writing a window record as C++ statements for the generated configuration.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/window_settings.h"

namespace tamvo::config::gen {

/// Statements "VAR.member = value;" for each key that `given` (the record's
/// JSON object) names, with the values read into `settings`.
std::string cpp_window_assignments(const WindowSettings& settings, const nlohmann::json& given, std::string_view var);

}  // namespace tamvo::config::gen
