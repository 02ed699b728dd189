/*
 * Writes a WindowSettings record as C++ assignment statements. The expr overloads render each
 * member type as a C++ expression, with nested types built from the overloads of their parts.
 * cpp_window_assignments expands the field-list macro and writes an assignment only for members
 * whose JSON key names appear in the given object. Members the JSON does not name are left out of
 * the output.
 */
#include "config/gen/window_emit.h"

#include "config/gen/cpp_emit.h"
#include "config/window_settings_fields.h"

namespace tamvo::config::gen {
namespace {

// Wrapped in std::string(...) so the assigned expression is a std::string rather than a character
// array.
std::string expr(const std::string& v) { return "std::string(" + cpp_string_literal(v) + ")"; }
std::string expr(bool v) { return v ? "true" : "false"; }
std::string expr(double v) { return cpp_double(v); }
// std::to_string writes the byte as a decimal number, not as a character.
std::string expr(std::uint8_t v) { return std::to_string(v); }

std::string expr(const WebviewUrl& v) {
  return std::string("WebviewUrl{WebviewUrl::Kind::") + (v.kind == WebviewUrl::Kind::App ? "App" : "External") +
         ", " + cpp_string_literal(v.text) + "}";
}

std::string expr(TitleBarStyle v) {
  switch (v) {
    case TitleBarStyle::Visible: return "TitleBarStyle::Visible";
    case TitleBarStyle::Transparent: return "TitleBarStyle::Transparent";
    case TitleBarStyle::Overlay: return "TitleBarStyle::Overlay";
  }
  // Reached only for a value that matches no enumerator, and falls back to Visible.
  return "TitleBarStyle::Visible";
}

std::string expr(Theme v) { return v == Theme::Dark ? "Theme::Dark" : "Theme::Light"; }

std::string expr(BackgroundThrottling v) {
  switch (v) {
    case BackgroundThrottling::Disabled: return "BackgroundThrottling::Disabled";
    case BackgroundThrottling::Suspend: return "BackgroundThrottling::Suspend";
    case BackgroundThrottling::Throttle: return "BackgroundThrottling::Throttle";
  }
  // Same fallback as above, here to Disabled, for a value outside the enumerators.
  return "BackgroundThrottling::Disabled";
}

std::string expr(ScrollBarStyle v) {
  return v == ScrollBarStyle::FluentOverlay ? "ScrollBarStyle::FluentOverlay" : "ScrollBarStyle::Default";
}

std::string expr(const LogicalSize& v) { return "LogicalSize{" + expr(v.width) + ", " + expr(v.height) + "}"; }
std::string expr(const LogicalPosition& v) { return "LogicalPosition{" + expr(v.x) + ", " + expr(v.y) + "}"; }

// The margin is optional, so a missing margin is written as std::nullopt.
std::string expr(const PreventOverflow& v) {
  return "PreventOverflow{" + expr(v.enabled) + ", " + (v.margin ? expr(*v.margin) : std::string("std::nullopt")) + "}";
}

std::string expr(const Color& v) {
  return "Color{" + expr(v.red) + ", " + expr(v.green) + ", " + expr(v.blue) + ", " + expr(v.alpha) + "}";
}

// Writes all 16 bytes as decimal numbers in order.
std::string expr(const std::array<std::uint8_t, 16>& v) {
  std::string out = "std::array<std::uint8_t, 16>{";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + expr(v[i]);
  return out + "}";
}

std::string expr(const nlohmann::json& v) { return cpp_json(v); }

std::string expr(const ParsedUrl& v) {
  // The port is optional, so a missing port is written as std::nullopt.
  return "ParsedUrl{" + cpp_string_literal(v.text) + ", " + cpp_string_literal(v.scheme) + ", " + expr(v.has_host) +
         ", " + cpp_string_literal(v.host) + ", " +
         (v.port ? "std::optional<int>(" + std::to_string(*v.port) + ")" : std::string("std::nullopt")) + "}";
}

// Any optional member becomes std::nullopt or the expression for its value.
template <class T>
std::string expr(const std::optional<T>& v) {
  return v ? expr(*v) : std::string("std::nullopt");
}

// True if any of the listed key names is in the object, so one member can accept several names.
bool names_any(const nlohmann::json& given, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (given.contains(n)) return true;
  return false;
}

}  // namespace

// Each macro entry gives a member and its key names. A named member adds a line of the form "
// VAR.member = value;" using the value already read into settings.
std::string cpp_window_assignments(const WindowSettings& settings, const nlohmann::json& given, std::string_view var) {
  std::string out;
#define TAMVO_FIELD_ASSIGNMENT(member, ...)                                                   \
  if (names_any(given, {__VA_ARGS__}))                                                      \
    out += "  " + std::string(var) + "." #member " = " + expr(settings.member) + ";\n";
  TAMVO_WINDOW_SETTINGS_FIELDS(TAMVO_FIELD_ASSIGNMENT)
#undef TAMVO_FIELD_ASSIGNMENT
  return out;
}

}  // namespace tamvo::config::gen
