/*
 * Turns accelerator text such as "Ctrl+Shift+Space" into modifier flags and an X keysym.
 * parse_shortcut splits the text on "+", trims and lowercases each part, then looks up every part
 * but the last in the modifier table and the last in the key table. When the key table has no
 * match, key_of computes the keysym for letters, digits and F1 to F24. Repeated modifiers are OR'd
 * together, so a duplicate changes nothing. The first part that fails to match ends the parse with
 * an error quoting that part and the whole text.
 */
#include "platform/gtk/accelerator.h"

#include <X11/keysym.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

namespace tamvo::gtk {
namespace {

struct Named {
  std::string_view name;
  std::uint32_t value;
};

// On this platform "Command" is the Super key, as on other non-Apple desktops.
constexpr std::array<Named, 14> kModifiers = {{
    {"commandorcontrol", kModControl}, {"commandorctrl", kModControl}, {"cmdorctrl", kModControl},
    {"cmdorcontrol", kModControl},     {"control", kModControl},       {"ctrl", kModControl},
    {"shift", kModShift},              {"alt", kModAlt},               {"option", kModAlt},
    {"super", kModSuper},              {"meta", kModSuper},            {"command", kModSuper},
    {"cmd", kModSuper},                {"win", kModSuper},
}};

// Named keys and their aliases; single letters, digits and function keys are computed in key_of
// instead. Since "+" separates parts, the plus key can only be written as "plus".
constexpr std::array<Named, 33> kKeys = {{
    {"space", XK_space},          {"enter", XK_Return},         {"return", XK_Return},
    {"tab", XK_Tab},              {"escape", XK_Escape},        {"esc", XK_Escape},
    {"backspace", XK_BackSpace},  {"delete", XK_Delete},        {"del", XK_Delete},
    {"insert", XK_Insert},        {"home", XK_Home},            {"end", XK_End},
    {"pageup", XK_Page_Up},       {"pagedown", XK_Page_Down},   {"up", XK_Up},
    {"down", XK_Down},            {"left", XK_Left},            {"right", XK_Right},
    {"arrowup", XK_Up},           {"arrowdown", XK_Down},       {"arrowleft", XK_Left},
    {"arrowright", XK_Right},     {"minus", XK_minus},          {"equal", XK_equal},
    {"plus", XK_plus},            {"comma", XK_comma},          {"period", XK_period},
    {"slash", XK_slash},          {"backslash", XK_backslash},  {"semicolon", XK_semicolon},
    {"quote", XK_apostrophe},     {"backquote", XK_grave},      {"printscreen", XK_Print},
}};

// Lowercases ASCII letters only; bytes of non-ASCII characters pass through unchanged and so never
// match a table name.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips only spaces and tabs at both ends, which lets "Ctrl + Shift + Space" parse like
// "Ctrl+Shift+Space".
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

template <std::size_t N>
std::optional<std::uint32_t> find(const std::array<Named, N>& table, std::string_view name) {
  for (const Named& entry : table)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects lowered text. "keya" loses its prefix to become "a", giving XK_a, and "digit7" becomes
// "7", giving XK_7; the size checks keep "key", "keyab" and "digit10" unstripped, so they match
// nothing.
std::optional<std::uint32_t> key_of(std::string_view name) {
  if (auto named = find(kKeys, name)) return named;
  // "KeyA" / "Digit1" as well as "A" / "1".
  if (name.size() == 4 && name.substr(0, 3) == "key") name.remove_prefix(3);
  if (name.size() == 6 && name.substr(0, 5) == "digit") name.remove_prefix(5);
  // Letters and digits map by offset within the consecutive X keysym ranges XK_a..XK_z and
  // XK_0..XK_9.
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return XK_a + (name[0] - 'a');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return XK_0 + (name[0] - '0');
  // At most two digits follow "f", so stoi cannot overflow. "f12" gives n = 12 and XK_F1 + 11,
  // which is XK_F12; "f01" is refused for its leading zero, and "f0" and "f25" for their range.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && all_digits(name.substr(1))) {
    int n = std::stoi(std::string(name.substr(1)));
    if (name[1] != '0' && n >= 1 && n <= 24) return XK_F1 + (n - 1);
  }
  return std::nullopt;
}

// Keeps empty pieces: "Ctrl++Space" gives "Ctrl", "", "Space", and "" gives one empty piece, so
// there is always at least one part.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('+', start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Joins texts by appending (GCC 12 warns falsely about "literal" + std::string).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace

// Each part before the last must be a modifier and the last must be a key, so "Space+Ctrl" fails
// with "Space" as an unknown modifier, and "Shift" alone fails for lack of a key.
Expected<Accelerator> parse_shortcut(std::string_view text) {
  const std::string quoted = cat({"\"", text, "\""});
  std::vector<std::string_view> parts = split_plus(text);
  Accelerator accelerator;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = trim(parts[i]);
    // Catches empty text, a leading, trailing or doubled "+", and parts made only of blanks.
    if (part.empty()) return Error{cat({"empty part in shortcut ", quoted})};
    const std::string name = lower(part);
    const bool last = i + 1 == parts.size();
    if (auto modifier = find(kModifiers, name)) {
      if (last) return Error{cat({"shortcut ", quoted, " has no key after its modifiers"})};
      accelerator.modifiers |= *modifier;
      continue;
    }
    // Messages quote the part as typed, before lowering.
    if (!last) return Error{cat({"unknown modifier \"", part, "\" in shortcut ", quoted})};
    auto key = key_of(name);
    if (!key) return Error{cat({"unknown key \"", part, "\" in shortcut ", quoted})};
    accelerator.keysym = *key;
  }
  return accelerator;
}

}  // namespace tamvo::gtk
