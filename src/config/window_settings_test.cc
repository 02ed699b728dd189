/*
 * Checks the window-settings reader against JSON records: defaults for absent keys, accepted names
 * and aliases, the error text for each kind of bad record, null on optional members, title-bar
 * words, structured values, and how a window's page address is built from the frontend address.
 * read_window_settings takes a parsed nlohmann object, while read_window_settings_text takes raw
 * text and also reports malformed JSON. The default check feeds the result through the build-time
 * writer gen::cpp_window_assignments, so a change to any default or to the field order shows up as
 * one text difference.
 */
#include "config/window_settings.h"

#include <gtest/gtest.h>

#include "config/gen/window_emit.h"

namespace tamvo::config {
namespace {

using nlohmann::json;

// With no keys at all, non-optional members get fixed values, such as label "main", 800 by 600 and
// the app page index.html, while optional ones such as min_width stay empty.
TEST(WindowSettingsReader, EmptyRecordTakesEveryDefault) {
  Expected<WindowSettings> s = read_window_settings(json::object());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->label, "main");
  EXPECT_TRUE(s->create);
  EXPECT_EQ(s->url, (WebviewUrl{WebviewUrl::Kind::App, "index.html"}));
  EXPECT_EQ(s->width, 800);
  EXPECT_EQ(s->height, 600);
  EXPECT_FALSE(s->min_width);
  EXPECT_EQ(s->title, DEFAULT_WINDOW_TITLE);
  EXPECT_EQ(s->title_bar_style, TitleBarStyle::Visible);
  EXPECT_TRUE(s->drag_drop_enabled);
  EXPECT_TRUE(s->allow_link_preview);
  EXPECT_TRUE(s->general_autofill_enabled);
  EXPECT_TRUE(s->shadow);
  EXPECT_FALSE(s->hidden_title);
  EXPECT_EQ(s->scroll_bar_style, ScrollBarStyle::Default);
}

// Every key of a record as a statement, in the record's order.
std::string all_keys_of(const WindowSettings& s) {
  // Every name and alias is set to null so the writer emits each member. The expected text below
  // still has one statement per member (63), not one per spelling (101).
  json every = json::object();
  for (std::string_view name : window_settings_field_names()) every[std::string(name)] = nullptr;
  return gen::cpp_window_assignments(s, every, "w");
}

// Statements follow the field list order. Numbers print with a decimal point (800.0), absent
// optionals print as std::nullopt, and DEFAULT_WINDOW_TITLE appears as the string "Tamvo".
TEST(WindowSettingsReader, EveryKeyNotGivenTakesItsDefault) {
  Expected<WindowSettings> s = read_window_settings(json::object());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(all_keys_of(*s),
            "  w.label = std::string(\"main\");\n"
            "  w.create = true;\n"
            "  w.url = WebviewUrl{WebviewUrl::Kind::App, \"index.html\"};\n"
            "  w.user_agent = std::nullopt;\n"
            "  w.drag_drop_enabled = true;\n"
            "  w.center = false;\n"
            "  w.x = std::nullopt;\n"
            "  w.y = std::nullopt;\n"
            "  w.width = 800.0;\n"
            "  w.height = 600.0;\n"
            "  w.min_width = std::nullopt;\n"
            "  w.min_height = std::nullopt;\n"
            "  w.max_width = std::nullopt;\n"
            "  w.max_height = std::nullopt;\n"
            "  w.prevent_overflow = std::nullopt;\n"
            "  w.resizable = true;\n"
            "  w.maximizable = true;\n"
            "  w.minimizable = true;\n"
            "  w.closable = true;\n"
            "  w.title = std::string(\"Tamvo\");\n"
            "  w.fullscreen = false;\n"
            "  w.focus = true;\n"
            "  w.focusable = true;\n"
            "  w.transparent = false;\n"
            "  w.maximized = false;\n"
            "  w.visible = true;\n"
            "  w.decorations = true;\n"
            "  w.always_on_bottom = false;\n"
            "  w.always_on_top = false;\n"
            "  w.visible_on_all_workspaces = false;\n"
            "  w.content_protected = false;\n"
            "  w.skip_taskbar = false;\n"
            "  w.window_classname = std::nullopt;\n"
            "  w.no_redirection_bitmap = false;\n"
            "  w.theme = std::nullopt;\n"
            "  w.title_bar_style = TitleBarStyle::Visible;\n"
            "  w.traffic_light_position = std::nullopt;\n"
            "  w.hidden_title = false;\n"
            "  w.accept_first_mouse = false;\n"
            "  w.tabbing_identifier = std::nullopt;\n"
            "  w.additional_browser_args = std::nullopt;\n"
            "  w.shadow = true;\n"
            "  w.window_effects = std::nullopt;\n"
            "  w.incognito = false;\n"
            "  w.parent = std::nullopt;\n"
            "  w.proxy_url = std::nullopt;\n"
            "  w.zoom_hotkeys_enabled = false;\n"
            "  w.browser_extensions_enabled = false;\n"
            "  w.use_https_scheme = false;\n"
            "  w.devtools = std::nullopt;\n"
            "  w.background_color = std::nullopt;\n"
            "  w.background_throttling = std::nullopt;\n"
            "  w.javascript_disabled = false;\n"
            "  w.allow_link_preview = true;\n"
            "  w.disable_input_accessory_view = false;\n"
            "  w.data_directory = std::nullopt;\n"
            "  w.data_store_identifier = std::nullopt;\n"
            "  w.scroll_bar_style = ScrollBarStyle::Default;\n"
            "  w.limit_navigations_to_app_bound_domains = false;\n"
            "  w.activity_name = std::nullopt;\n"
            "  w.created_by_activity_name = std::nullopt;\n"
            "  w.requested_by_scene_identifier = std::nullopt;\n"
            "  w.general_autofill_enabled = true;\n");
}

TEST(WindowSettingsReader, AcceptsTheNamesAndAliasesOfTheRecord) {
  const std::vector<std::string_view>& names = window_settings_field_names();
  // 101 spellings: 26 members have one name, 36 have a camelCase name plus a dashed alias, and
  // disable_input_accessory_view adds a third, underscored one (26 + 72 + 3). Aliases follow their
  // member's name, so the last entry is the dashed alias of the last member.
  ASSERT_EQ(names.size(), 101u);
  EXPECT_EQ(names.front(), "label");
  EXPECT_EQ(names.back(), "general-autofill-enabled");

  // Aliases and primary names mix freely in one record, and a whole number such as 900 is accepted
  // for a double member.
  Expected<WindowSettings> s = read_window_settings(json::parse(R"({
    "min-width": 900, "minHeight": 600.5, "title-bar-style": "overlay", "hidden-title": true,
    "disable_input_accessory_view": true, "user-agent": "UA", "width": 1280
  })"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->min_width, 900.0);
  EXPECT_EQ(s->min_height, 600.5);
  EXPECT_EQ(s->title_bar_style, TitleBarStyle::Overlay);
  EXPECT_TRUE(s->hidden_title);
  EXPECT_TRUE(s->disable_input_accessory_view);
  EXPECT_EQ(s->user_agent, "UA");
  EXPECT_EQ(s->width, 1280.0);
}

TEST(WindowSettingsReader, RefusesBadRecordsNamingTheKey) {
  struct Case {
    const char* json_text;
    const char* error_start;
  };
  // Errors for an alias name the member's camelCase name, so `min-width` reports `minWidth`, while
  // unknown keys are echoed as written. Keys are case-sensitive, and only
  // disable_input_accessory_view takes an underscored spelling, so `min_width` is unknown.
  const Case cases[] = {
      {R"({"minWidth": 900, "min-width": 900})", "duplicate field `minWidth`"},
      {R"({"minWidth": 900, "minWidth": 901})", "duplicate field `minWidth`"},
      {R"({"disable-input-accessory-view": true, "disable_input_accessory_view": false})",
       "duplicate field `disableInputAccessoryView`"},
      {R"({"MinWidth": 900})", "unknown field `MinWidth`, expected one of `label`, `create`, `url`, `userAgent`"},
      {R"({"Label": "main"})", "unknown field `Label`"},
      {R"({"min_width": 900})", "unknown field `min_width`"},
      {R"({"width": "800"})", "invalid type for field `width`: string \"800\", expected a number"},
      {R"({"height": null})", "invalid type for field `height`: unit value, expected a number"},
      {R"({"center": 1})", "invalid type for field `center`: integer `1`, expected a boolean"},
      {R"({"resizable": "true"})", "invalid type for field `resizable`: string \"true\", expected a boolean"},
      {R"({"label": null})", "invalid type for field `label`: unit value, expected a string"},
      {R"({"min-width": "wide"})", "invalid type for field `minWidth`: string \"wide\", expected a number"},
      {R"({"titleBarStyle": 2})", "invalid type for field `titleBarStyle`: integer `2`, expected a title-bar style text"},
      {R"({"url": 5})", "invalid type for field `url`"},
      {R"({"trafficLightPosition": {"x": 1}})", "missing field `y` in `trafficLightPosition`"},
      {R"({"trafficLightPosition": {"x": 1, "y": 2, "z": 3}})", "unknown field `z` in `trafficLightPosition`"},
      {R"({"trafficLightPosition": {"x": 1, "y": "2"}})", "invalid type for field `trafficLightPosition.y`"},
      {R"({"trafficLightPosition": {"x": 1, "x": 2, "y": 3}})", "duplicate field `x` in `trafficLightPosition`"},
      {R"({"backgroundThrottling": "Suspend"})", "invalid value for field `backgroundThrottling`: unknown variant `Suspend`"},
      {R"({"backgroundColor": "red"})", "invalid value for field `backgroundColor`"},
      {R"({"backgroundColor": [255, 0, 256]})", "invalid value for field `backgroundColor`"},
      {R"({"dataStoreIdentifier": [1, 2, 3]})", "invalid value for field `dataStoreIdentifier`"},
      {R"({"proxyUrl": "//proxy.local:8080"})", "invalid value for field `proxyUrl`"},
      {R"({"windowEffects": []})", "invalid type for field `windowEffects`: sequence"},
      {R"({"scrollBarStyle": "overlay"})", "invalid value for field `scrollBarStyle`"},
      {R"([])", "invalid type: sequence, expected a window settings object"},
      {R"({"width": )", "the window settings are not valid JSON"},
  };
  // The text reader catches both a key repeated verbatim and two spellings of one member.
  // Non-optional members refuse null as a unit value, numbers are not read as booleans or text,
  // and nested trafficLightPosition errors name the inner key together with its parent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json_text);
    Expected<WindowSettings> s = read_window_settings_text(c.json_text);
    ASSERT_FALSE(s);
    // rfind(prefix, 0) returns 0 only when the error starts with the prefix, so trailing detail
    // such as the list of expected names may change without breaking the case.
    EXPECT_EQ(s.error().rfind(c.error_start, 0), 0u) << s.error();
  }
}

// A JSON object cannot hold one key twice, so here only two spellings of maxHeight can collide.
// The whole error is compared, not just its start.
TEST(WindowSettingsReader, ObjectReaderRefusesAliasDuplicatesToo) {
  Expected<WindowSettings> s = read_window_settings(json{{"maxHeight", 1}, {"max-height", 2}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "duplicate field `maxHeight`");
}

// For optional members null means absent. Compare height and label above: they are not optional
// and refuse null.
TEST(WindowSettingsReader, NullLeavesAnOptionalKeyAbsent) {
  Expected<WindowSettings> s = read_window_settings_text((
      R"({"minWidth": null, "userAgent": null, "theme": null, "devtools": null, "proxyUrl": null,
          "trafficLightPosition": null, "x": null, "preventOverflow": null})"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_FALSE(s->min_width);
  EXPECT_FALSE(s->user_agent);
  EXPECT_FALSE(s->theme);
  EXPECT_FALSE(s->devtools);
  EXPECT_FALSE(s->proxy_url);
  EXPECT_FALSE(s->traffic_light_position);
  EXPECT_FALSE(s->x);
  EXPECT_FALSE(s->prevent_overflow);
}

TEST(WindowSettingsReader, TitleBarStyleWords) {
  // Words match overlay, transparent or visible in any letter case. Every other text, whether
  // empty, unknown or padded with a space, falls back to Visible instead of failing.
  const std::pair<const char*, TitleBarStyle> cases[] = {
      {"overlay", TitleBarStyle::Overlay},         {"OVERLAY", TitleBarStyle::Overlay},
      {"OvErLaY", TitleBarStyle::Overlay},         {"transparent", TitleBarStyle::Transparent},
      {"Transparent", TitleBarStyle::Transparent}, {"visible", TitleBarStyle::Visible},
      {"Visible", TitleBarStyle::Visible},         {"", TitleBarStyle::Visible},
      {"hidden", TitleBarStyle::Visible},          {" overlay", TitleBarStyle::Visible},
  };
  for (const auto& [word, style] : cases) {
    SCOPED_TRACE(word);
    Expected<TitleBarStyle> read = read_title_bar_style(json(word));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, style);
    // The full record reader must give the same style as read_title_bar_style alone.
    Expected<WindowSettings> s = read_window_settings(json{{"titleBarStyle", word}});
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->title_bar_style, style);
  }
  // Only a value that is not text is refused. The error names the record key titleBarStyle even
  // when the style is read on its own.
  for (const json& not_text : {json(nullptr), json(2), json(true), json::array({"overlay"})}) {
    SCOPED_TRACE(not_text.dump());
    Expected<TitleBarStyle> read = read_title_bar_style(not_text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().rfind("invalid type for field `titleBarStyle`", 0), 0u) << read.error();
  }
}

TEST(WindowSettingsReader, ReadsTheStructuredValues) {
  // A url with a scheme reads as external and a bare path as an app page. A #rrggbbaa colour gives
  // four bytes (ff 00 00 80 becomes 255, 0, 0, 128). windowEffects is kept as the raw JSON object,
  // and dataStoreIdentifier takes 16 byte values.
  Expected<WindowSettings> s = read_window_settings(json::parse(R"({
    "url": "https://example.test/start", "theme": "DARK", "backgroundColor": "#ff000080",
    "preventOverflow": {"width": 10, "height": 20}, "trafficLightPosition": {"x": 5, "y": 6},
    "backgroundThrottling": "throttle", "scrollBarStyle": "fluentOverlay", "windowEffects": {"effects": []},
    "dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255], "proxyUrl": "http://127.0.0.1:8080"
  })"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->url.kind, WebviewUrl::Kind::External);
  EXPECT_EQ(s->url.text, "https://example.test/start");
  EXPECT_EQ(s->theme, Theme::Dark);
  EXPECT_EQ(s->background_color, (Color{255, 0, 0, 128}));
  EXPECT_EQ(s->prevent_overflow, (PreventOverflow{true, LogicalSize{10, 20}}));
  EXPECT_EQ(s->traffic_light_position, (LogicalPosition{5, 6}));
  EXPECT_EQ(s->background_throttling, BackgroundThrottling::Throttle);
  EXPECT_EQ(s->scroll_bar_style, ScrollBarStyle::FluentOverlay);
  EXPECT_EQ(s->window_effects, json::parse(R"({"effects": []})"));
  ASSERT_TRUE(s->data_store_identifier);
  EXPECT_EQ((*s->data_store_identifier)[15], 255);
  ASSERT_TRUE(s->proxy_url);
  EXPECT_EQ(s->proxy_url->port, 8080);

  // These are fallbacks: an unrecognized theme word reads as Light, a three-element colour gets
  // alpha 255, and preventOverflow false turns it off with no size.
  Expected<WindowSettings> other = read_window_settings(json::parse(
      R"({"theme": "blue", "backgroundColor": [1, 2, 3], "preventOverflow": false, "url": "settings/index.html"})"));
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->theme, Theme::Light);
  EXPECT_EQ(other->background_color, (Color{1, 2, 3, 255}));
  EXPECT_EQ(other->prevent_overflow, (PreventOverflow{false, std::nullopt}));
  EXPECT_EQ(other->url, (WebviewUrl{WebviewUrl::Kind::App, "settings/index.html"}));
}

TEST(WindowPageUrl, IndexHtmlOpensTheFrontendUrlItself) {
  const std::string frontend = "https://web.example.test/";
  // index.html, /index.html and an empty path all open the frontend address itself. Other app
  // paths, queries included, are appended to it as written, and external addresses pass through
  // unchanged.
  const std::pair<WebviewUrl, std::string> cases[] = {
      {WebviewUrl{WebviewUrl::Kind::App, "index.html"}, frontend},
      {WebviewUrl{WebviewUrl::Kind::App, "/index.html"}, frontend},
      {WebviewUrl{WebviewUrl::Kind::App, ""}, frontend},
      {WebviewUrl{WebviewUrl::Kind::App, "settings.html"}, frontend + "settings.html"},
      {WebviewUrl{WebviewUrl::Kind::App, "a/b.html?x=1"}, frontend + "a/b.html?x=1"},
      {WebviewUrl{WebviewUrl::Kind::External, "https://other.test/x"}, "https://other.test/x"},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url.text);
    EXPECT_EQ(window_page_url(url, frontend), expected);
  }
}

}  // namespace
}  // namespace tamvo::config
