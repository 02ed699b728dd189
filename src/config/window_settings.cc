/*
 * Turns JSON into a WindowSettings record through a table of fields built from
 * TAMVO_WINDOW_SETTINGS_FIELDS. Each row pairs a JSON name and up to three aliases with a
 * read_value overload chosen by the member's type. read_members looks each key up in that table,
 * refuses unknown and repeated fields, and stops at the first error. Absent keys keep the record's
 * defaults. read_window_settings_text parses the text itself so that a key written twice is still
 * seen, and window_page_url turns a window's URL into the address it opens.
 */
#include "config/window_settings.h"

#include <glib.h>

#include <set>
#include <utility>
#include <vector>

#include "config/window_settings_fields.h"
#include "core/args.h"

namespace tamvo::config {
namespace {

using nlohmann::json;

// Every reader below returns an empty text on success, else the whole error.

std::string type_error(std::string_view key, const json& value, std::string_view expected) {
  // The value's description comes from describe_json_value, followed by the kind that was
  // expected.
  return "invalid type for field `" + std::string(key) + "`: " + describe_json_value(value) + ", expected " +
         std::string(expected);
}

std::string value_error(std::string_view key, std::string_view what) {
  return "invalid value for field `" + std::string(key) + "`: " + std::string(what);
}

// {"a", "b"} gives "`a`, `b`"; an empty list gives an empty text.
std::string quoted_list(std::initializer_list<std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += "`" + std::string(n) + "`";
  }
  return out;
}

std::string lower_case(const std::string& text) {
  // Lower-cases as UTF-8, not only ASCII; if GLib returns null the original text is kept.
  gchar* lowered = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = lowered ? lowered : text;
  g_free(lowered);
  return out;
}

std::string read_value(const json& v, std::string& out, std::string_view key) {
  if (!v.is_string()) return type_error(key, v, "a string");
  out = v.get<std::string>();
  return {};
}

std::string read_value(const json& v, bool& out, std::string_view key) {
  if (!v.is_boolean()) return type_error(key, v, "a boolean");
  out = v.get<bool>();
  return {};
}

std::string read_value(const json& v, double& out, std::string_view key) {
  if (!v.is_number()) return type_error(key, v, "a number");
  out = v.get<double>();
  return {};
}

std::string read_value(const json& v, WebviewUrl& out, std::string_view key) {
  if (!v.is_string()) return type_error(key, v, "a URL or an app path");
  std::string text = v.get<std::string>();
  // A text parse_url accepts becomes an external URL with parse_url's text; anything else, even a
  // malformed absolute URL, becomes an app path without error.
  if (std::optional<ParsedUrl> url = parse_url(text)) {
    out = WebviewUrl{WebviewUrl::Kind::External, url->text};
  } else {
    out = WebviewUrl{WebviewUrl::Kind::App, std::move(text)};
  }
  return {};
}

std::string read_value(const json& v, TitleBarStyle& out, std::string_view key) {
  if (!v.is_string()) return type_error(key, v, "a title-bar style text");
  std::string word = lower_case(v.get<std::string>());
  // No word is refused: "TRANSPARENT" reads as Transparent and any unknown word as Visible.
  out = word == "transparent" ? TitleBarStyle::Transparent
        : word == "overlay"   ? TitleBarStyle::Overlay
                              : TitleBarStyle::Visible;
  return {};
}

std::string read_value(const json& v, Theme& out, std::string_view key) {
  if (!v.is_string()) return type_error(key, v, "a theme text");
  // Only "dark" in any letter case gives Dark; every other text, "" included, gives Light.
  out = lower_case(v.get<std::string>()) == "dark" ? Theme::Dark : Theme::Light;
  return {};
}

std::string read_value(const json& v, BackgroundThrottling& out, std::string_view key) {
  if (!v.is_string()) return type_error(key, v, "a throttling policy text");
  // Unlike title-bar style and theme, these words match case-sensitively, so "Disabled" is refused
  // with the list of allowed words.
  const std::string& word = v.get_ref<const std::string&>();
  if (word == "disabled") out = BackgroundThrottling::Disabled;
  else if (word == "suspend") out = BackgroundThrottling::Suspend;
  else if (word == "throttle") out = BackgroundThrottling::Throttle;
  else return value_error(key, "unknown variant `" + word + "`, expected one of " +
                                   quoted_list({"disabled", "suspend", "throttle"}));
  return {};
}

std::string read_value(const json& v, ScrollBarStyle& out, std::string_view key) {
  if (!v.is_string()) return type_error(key, v, "a scroll-bar style text");
  const std::string& word = v.get_ref<const std::string&>();
  // Exact match here too: "fluentoverlay" is refused.
  if (word == "default") out = ScrollBarStyle::Default;
  else if (word == "fluentOverlay") out = ScrollBarStyle::FluentOverlay;
  else return value_error(key, "unknown variant `" + word + "`, expected one of " +
                                   quoted_list({"default", "fluentOverlay"}));
  return {};
}

std::string read_value(const json& v, ParsedUrl& out, std::string_view key) {
  if (!v.is_string()) return type_error(key, v, "an absolute URL");
  // Unlike a window's url, a proxy URL must parse; try_parse_url's error text is passed on under
  // the key.
  Expected<ParsedUrl> url = try_parse_url(v.get<std::string>());
  if (!url) return value_error(key, url.error());
  out = std::move(*url);
  return {};
}

// Reads the numbers of a small record such as {"x": 1, "y": 2}; every member is required.
std::string read_number_record(const json& v, std::string_view key, std::string_view expected,
                               std::initializer_list<std::pair<std::string_view, double*>> members) {
  // The first pass refuses any key outside members before any value is read, so an unknown key is
  // reported even when a known one is also bad.
  if (!v.is_object()) return type_error(key, v, expected);
  for (const auto& [name, value] : v.items()) {
    bool known = false;
    for (const auto& m : members) known = known || m.first == name;
    if (!known) {
      std::string names;
      for (const auto& m : members) names += std::string(names.empty() ? "" : ", ") + "`" + std::string(m.first) + "`";
      return "unknown field `" + name + "` in `" + std::string(key) + "`, expected one of " + names;
    }
  }
  // The second pass reads members in the listed order, naming nested keys in errors as "key.x".
  for (const auto& [name, target] : members) {
    auto it = v.find(name);
    if (it == v.end()) return "missing field `" + std::string(name) + "` in `" + std::string(key) + "`";
    std::string sub_key = std::string(key) + "." + std::string(name);
    if (std::string err = read_value(*it, *target, sub_key); !err.empty()) return err;
  }
  return {};
}

std::string read_value(const json& v, LogicalPosition& out, std::string_view key) {
  return read_number_record(v, key, "a position", {{"x", &out.x}, {"y", &out.y}});
}

std::string read_value(const json& v, PreventOverflow& out, std::string_view key) {
  // A boolean alone gives no margin; an object with width and height turns prevention on with that
  // margin, and anything else fails in read_number_record as "a boolean or a margin".
  if (v.is_boolean()) {
    out = PreventOverflow{v.get<bool>(), std::nullopt};
    return {};
  }
  LogicalSize margin;
  std::string err = read_number_record(v, key, "a boolean or a margin", {{"width", &margin.width}, {"height", &margin.height}});
  if (!err.empty()) return err;
  out = PreventOverflow{true, margin};
  return {};
}

std::optional<std::uint8_t> byte_of(const json& v) {
  // Only JSON integers count, so 1.0 or "1" is refused, as are values below 0 or above 255.
  if (!v.is_number_integer()) return std::nullopt;
  std::int64_t n = v.get<std::int64_t>();
  if (n < 0 || n > 255) return std::nullopt;
  return static_cast<std::uint8_t>(n);
}

// Folds the digits in base 16; two digits stay within 0..255, e.g. "dc" gives 13*16+12 = 220.
std::optional<std::uint8_t> hex_byte(std::string_view two) {
  unsigned value = 0;
  for (char c : two) {
    int digit = g_ascii_xdigit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint8_t>(value);
}

std::string read_value(const json& v, Color& out, std::string_view key) {
  if (v.is_array()) {
    // [r, g, b] keeps alpha at 255; [r, g, b, a] sets it.
    if (v.size() != 3 && v.size() != 4) return value_error(key, "a colour has 3 or 4 components");
    std::uint8_t parts[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::optional<std::uint8_t> b = byte_of(v[i]);
      if (!b) return value_error(key, "colour components are integers from 0 to 255");
      parts[i] = *b;
    }
    out = Color{parts[0], parts[1], parts[2], parts[3]};
    return {};
  }
  if (!v.is_string()) return type_error(key, v, "a colour");
  std::string_view text = v.get_ref<const std::string&>();
  if (text.empty() || text[0] != '#') return value_error(key, "a colour text starts with '#'");
  std::string_view hex = text.substr(1);
  std::string expanded;
  // Short forms double each digit: "#f0a" becomes "ff00aa" and "#f0a8" becomes "ff00aa88".
  if (hex.size() == 3 || hex.size() == 4) {
    for (char c : hex) expanded += std::string(2, c);
    // hex now views expanded, which lives until the end of this function.
    hex = expanded;
  }
  // Six digits leave alpha at 255; eight set it from the last pair.
  if (hex.size() != 6 && hex.size() != 8) return value_error(key, "a colour text has 3, 4, 6 or 8 hex digits");
  std::uint8_t parts[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i * 2 < hex.size(); ++i) {
    std::optional<std::uint8_t> b = hex_byte(hex.substr(i * 2, 2));
    if (!b) return value_error(key, "a colour text has only hex digits after '#'");
    parts[i] = *b;
  }
  out = Color{parts[0], parts[1], parts[2], parts[3]};
  return {};
}

std::string read_value(const json& v, std::array<std::uint8_t, 16>& out, std::string_view key) {
  if (!v.is_array()) return type_error(key, v, "an array of 16 bytes");
  if (v.size() != 16) return value_error(key, "an identifier has exactly 16 bytes");
  for (std::size_t i = 0; i < 16; ++i) {
    std::optional<std::uint8_t> b = byte_of(v[i]);
    if (!b) return value_error(key, "identifier bytes are integers from 0 to 255");
    out[i] = *b;
  }
  return {};
}

std::string read_value(const json& v, json& out, std::string_view key) {
  // Only the type is checked; the object's content is copied as given.
  if (!v.is_object()) return type_error(key, v, "a window-effects object");
  out = v;
  return {};
}

// An optional key: null is absent.
template <class T>
std::string read_value(const json& v, std::optional<T>& out, std::string_view key) {
  // A JSON null makes the member absent. Any other value is read into a fresh T and stored only on
  // success, so a failed read leaves the optional as it was.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (std::string err = read_value(v, value, key); !err.empty()) return err;
  out = std::move(value);
  return {};
}

// One row per record member: its canonical JSON name, up to three aliases (empty where unused),
// and a reader that writes that member.
struct Field {
  std::string_view name;
  std::array<std::string_view, 3> aliases;
  std::string (*read)(WindowSettings&, const json&, std::string_view key);
};

// Expanded once per member by the field list. The lambda captures nothing, so it converts to the
// function pointer, and s.member's type selects the read_value overload.
#define TAMVO_FIELD_ENTRY(member, name, ...)                                   \
  Field{name,                                                                  \
        {__VA_ARGS__},                                                         \
        [](WindowSettings& s, const json& v, std::string_view key) -> std::string { \
          return read_value(v, s.member, key);                                 \
        }},

const std::vector<Field>& fields() {
  // Built on first use and kept; its order is the list's, which window_settings_field_names and
  // the given flags in read_members rely on.
  static const std::vector<Field> all = {TAMVO_WINDOW_SETTINGS_FIELDS(TAMVO_FIELD_ENTRY)};
  return all;
}

#undef TAMVO_FIELD_ENTRY

// Linear, case-sensitive search; a canonical name or any non-empty alias maps to its row's index,
// -1 when nothing matches.
int find_field(std::string_view key) {
  const std::vector<Field>& all = fields();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == key) return static_cast<int>(i);
    for (std::string_view alias : all[i].aliases)
      if (!alias.empty() && alias == key) return static_cast<int>(i);
  }
  return -1;
}

// The expected names include every alias, in table order.
std::string unknown_field(std::string_view key) {
  std::string names;
  for (std::string_view n : window_settings_field_names()) {
    if (!names.empty()) names += ", ";
    names += "`" + std::string(n) + "`";
  }
  return "unknown field `" + std::string(key) + "`, expected one of " + names;
}

using Members = std::vector<std::pair<std::string, const json*>>;

// An alias and its canonical name count as the same field, so giving both is a duplicate. Errors
// name the field by its canonical name, not by the key as written.
Expected<WindowSettings> read_members(const Members& members) {
  WindowSettings settings;
  std::vector<bool> given(fields().size(), false);
  for (const auto& [key, value] : members) {
    int index = find_field(key);
    if (index < 0) return Error{unknown_field(key)};
    const Field& field = fields()[static_cast<std::size_t>(index)];
    if (given[static_cast<std::size_t>(index)]) return Error{"duplicate field `" + std::string(field.name) + "`"};
    given[static_cast<std::size_t>(index)] = true;
    if (std::string err = field.read(settings, *value, field.name); !err.empty()) return Error{err};
  }
  return settings;
}

Error not_an_object(const json& value) {
  return Error{"invalid type: " + describe_json_value(value) + ", expected a window settings object"};
}

}  // namespace

// read_value either sets the style or fails, so the initial Visible is never returned as such.
Expected<TitleBarStyle> read_title_bar_style(const nlohmann::json& value) {
  TitleBarStyle style = TitleBarStyle::Visible;
  if (std::string err = read_value(value, style, "titleBarStyle"); !err.empty()) return Error{err};
  return style;
}

Expected<WindowSettings> read_window_settings(const nlohmann::json& object) {
  // A parsed object already holds each key once, and with nlohmann::json's default std::map its
  // keys arrive sorted; only alias/name clashes can be duplicates here.
  if (!object.is_object()) return not_an_object(object);
  Members members;
  for (const auto& [key, value] : object.items()) members.emplace_back(key, &value);
  return read_members(members);
}

Expected<WindowSettings> read_window_settings_text(std::string_view json_text) {
  // The parsed object keeps only the last of two equal keys, so the members
  // are collected in document order as the parser meets them.
  std::vector<std::pair<std::string, json>> top;
  // One set of seen keys per open object, innermost last.
  std::vector<std::set<std::string>> open_objects;
  // The latest top-level key, used to label the member a value completes and the parent in a
  // nested duplicate error.
  std::string pending_key;
  std::string nested_duplicate;
  auto collect = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        std::string key = parsed.get<std::string>();
        if (depth == 1) pending_key = key;
        // Top-level repeats are left to read_members. The first repeat inside a nested object,
        // e.g. {"trafficLightPosition": {"x": 1, "x": 2}}, is kept and named with its top-level
        // key.
        if (!open_objects.empty() && !open_objects.back().insert(key).second && depth > 1 && nested_duplicate.empty())
          nested_duplicate = "duplicate field `" + key + "` in `" + pending_key + "`";
        break;
      }
      default:
        break;
    }
    bool completes_member = event == json::parse_event_t::value || event == json::parse_event_t::object_end ||
                            event == json::parse_event_t::array_end;
    // A top-level member is complete when its scalar arrives or its object or array closes at
    // depth 1; the root's own end is at depth 0 and adds nothing.
    if (depth == 1 && completes_member && open_objects.size() <= 1) top.emplace_back(pending_key, parsed);
    return true;
  };
  // With exceptions off, invalid JSON yields a discarded value instead of throwing.
  json root = json::parse(json_text.begin(), json_text.end(), collect, false);
  if (root.is_discarded()) return Error{"the window settings are not valid JSON"};
  if (!root.is_object()) return not_an_object(root);
  // Reported after the type checks, so invalid JSON or a non-object root takes precedence.
  if (!nested_duplicate.empty()) return Error{nested_duplicate};
  Members members;
  // The pointers refer into top, which stays unchanged while read_members runs.
  for (const auto& [key, value] : top) members.emplace_back(key, &value);
  return read_members(members);
}

const std::vector<std::string_view>& window_settings_field_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const Field& f : fields()) {
      out.push_back(f.name);
      for (std::string_view alias : f.aliases)
        if (!alias.empty()) out.push_back(alias);
    }
    return out;
  }();
  return names;
}

std::string window_page_url(const WebviewUrl& url, std::string_view frontend_url) {
  if (url.kind == WebviewUrl::Kind::External) return url.text;
  const std::string& path = url.text;
  // These four spellings of the start page give frontend_url unchanged.
  if (path.empty() || path == "/" || path == "index.html" || path == "/index.html") return std::string(frontend_url);
  std::string base(frontend_url);
  GError* error = nullptr;
  gchar* resolved = g_uri_resolve_relative(base.c_str(), path.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!resolved) {
    g_clear_error(&error);
    // When GLib cannot resolve, the path is joined with exactly one slash: base "app" and
    // "/x.html" give "app/x.html".
    if (!base.empty() && base.back() != '/') base += '/';
    return base + (path[0] == '/' ? path.substr(1) : path);
  }
  std::string out = resolved;
  g_free(resolved);
  return out;
}

}  // namespace tamvo::config
