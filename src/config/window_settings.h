#pragma once
// The record of one window and its web view, with its defaults, and the
// reader that turns a JSON object into one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/url.h"

namespace tamvo::config {

/// The label of the program's one window and of its web view.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

/// The title a window gets when its record names none.
inline constexpr std::string_view DEFAULT_WINDOW_TITLE = "Tamvo";

enum class TitleBarStyle : std::uint8_t {
  Visible = 0,      // the normal title bar
  Transparent = 1,  // the title bar without its own background
  Overlay = 2,      // laid transparently over the page, which extends under it
};

enum class Theme : std::uint8_t { Light, Dark };
enum class BackgroundThrottling : std::uint8_t { Disabled, Suspend, Throttle };
enum class ScrollBarStyle : std::uint8_t { Default, FluentOverlay };

/// A window's page: an app path resolved against the frontend URL, or an absolute URL.
struct WebviewUrl {
  enum class Kind : std::uint8_t { App, External };
  Kind kind = Kind::App;
  std::string text = "index.html";  // the app path, or the absolute URL's normalised text
  friend bool operator==(const WebviewUrl&, const WebviewUrl&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

/// Keeping the window within its screen: a switch, or on with a margin.
struct PreventOverflow {
  bool enabled = true;
  std::optional<LogicalSize> margin;
  friend bool operator==(const PreventOverflow&, const PreventOverflow&) = default;
};

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

/// The 63 keys, in the record's order; comments give the JSON names.
struct WindowSettings {
  std::string label{MAIN_WINDOW_LABEL};               // "label"
  bool create = true;                                 // "create"
  WebviewUrl url;                                     // "url"
  std::optional<std::string> user_agent;              // "userAgent"
  bool drag_drop_enabled = true;                      // "dragDropEnabled"
  bool center = false;                                // "center"
  std::optional<double> x;                            // "x"
  std::optional<double> y;                            // "y"
  double width = 800;                                 // "width"
  double height = 600;                                // "height"
  std::optional<double> min_width;                    // "minWidth"
  std::optional<double> min_height;                   // "minHeight"
  std::optional<double> max_width;                    // "maxWidth"
  std::optional<double> max_height;                   // "maxHeight"
  std::optional<PreventOverflow> prevent_overflow;    // "preventOverflow"
  bool resizable = true;                              // "resizable"
  bool maximizable = true;                            // "maximizable"
  bool minimizable = true;                            // "minimizable"
  bool closable = true;                               // "closable"
  std::string title{DEFAULT_WINDOW_TITLE};            // "title"
  bool fullscreen = false;                            // "fullscreen"
  bool focus = true;                                  // "focus"
  bool focusable = true;                              // "focusable"
  bool transparent = false;                           // "transparent"
  bool maximized = false;                             // "maximized"
  bool visible = true;                                // "visible"
  bool decorations = true;                            // "decorations"
  bool always_on_bottom = false;                      // "alwaysOnBottom"
  bool always_on_top = false;                         // "alwaysOnTop"
  bool visible_on_all_workspaces = false;             // "visibleOnAllWorkspaces"
  bool content_protected = false;                     // "contentProtected"
  bool skip_taskbar = false;                          // "skipTaskbar"
  std::optional<std::string> window_classname;        // "windowClassname"
  bool no_redirection_bitmap = false;                 // "noRedirectionBitmap"
  std::optional<Theme> theme;                         // "theme"
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;  // "titleBarStyle"
  std::optional<LogicalPosition> traffic_light_position;   // "trafficLightPosition"
  bool hidden_title = false;                          // "hiddenTitle"
  bool accept_first_mouse = false;                    // "acceptFirstMouse"
  std::optional<std::string> tabbing_identifier;      // "tabbingIdentifier"
  std::optional<std::string> additional_browser_args; // "additionalBrowserArgs"
  bool shadow = true;                                 // "shadow"
  std::optional<nlohmann::json> window_effects;       // "windowEffects" (an object, carried as given)
  bool incognito = false;                             // "incognito"
  std::optional<std::string> parent;                  // "parent"
  std::optional<ParsedUrl> proxy_url;                 // "proxyUrl"
  bool zoom_hotkeys_enabled = false;                  // "zoomHotkeysEnabled"
  bool browser_extensions_enabled = false;            // "browserExtensionsEnabled"
  bool use_https_scheme = false;                      // "useHttpsScheme"
  std::optional<bool> devtools;                       // "devtools"
  std::optional<Color> background_color;              // "backgroundColor"
  std::optional<BackgroundThrottling> background_throttling;  // "backgroundThrottling"
  bool javascript_disabled = false;                   // "javascriptDisabled"
  bool allow_link_preview = true;                     // "allowLinkPreview"
  bool disable_input_accessory_view = false;          // "disableInputAccessoryView"
  std::optional<std::string> data_directory;          // "dataDirectory"
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;  // "dataStoreIdentifier"
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;          // "scrollBarStyle"
  bool limit_navigations_to_app_bound_domains = false;  // "limitNavigationsToAppBoundDomains"
  std::optional<std::string> activity_name;           // "activityName"
  std::optional<std::string> created_by_activity_name;       // "createdByActivityName"
  std::optional<std::string> requested_by_scene_identifier;  // "requestedBySceneIdentifier"
  bool general_autofill_enabled = true;               // "generalAutofillEnabled"
};

/// Reads a title-bar style: the text lower-cased, "transparent" and "overlay"
/// as such, any other word as visible; an error when the value is not a text.
Expected<TitleBarStyle> read_title_bar_style(const nlohmann::json& value);

/// Reads a record from a JSON object; the error names the offending key.
Expected<WindowSettings> read_window_settings(const nlohmann::json& object);

/// Reads a record from JSON text, refusing a key given twice under the same name too.
Expected<WindowSettings> read_window_settings_text(std::string_view json_text);

/// The names a record accepts, canonical names and aliases, in the record's order.
const std::vector<std::string_view>& window_settings_field_names();

/// The address a window opens: an absolute URL as it is; an app path resolved
/// against `frontend_url`, where "index.html" (and "" or "/") is that URL unchanged.
std::string window_page_url(const WebviewUrl& url, std::string_view frontend_url);

}  // namespace tamvo::config
