#pragma once
// Where one page call goes: the seam between the bridge and the permission decision.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace tamvo::bridge {

/// What the decision reads of one call.
struct CallFacts {
  std::string_view command;        // the whole command text
  std::string_view window_label;   // the window holding the calling web view
  std::string_view webview_label;  // the calling web view
  std::string_view url;            // the calling frame's real URI
  std::string_view invocation_key; // as the web process sent it
  bool opaque_origin = false;      // the calling document's origin is opaque: it is no site's
};

/// No answer at all; `stderr_line` (naming no key) goes to standard error.
struct DropCall {
  std::string stderr_line;
};
/// Refuse with `message` as the call's error.
struct RefuseCall {
  std::string message;
};
/// Hand to the plugin `plugin` as its command `command`.
struct RouteToPlugin {
  std::string plugin;
  std::string command;
};
/// Hand to the program's invoke handler.
struct RouteToHandler {};

using Route = std::variant<DropCall, RefuseCall, RouteToPlugin, RouteToHandler>;

/// Decides one call.
using DecideFn = std::function<Route(const CallFacts&)>;

/// The name under which the bridge answers its own channel-data fetch ("plugin:__channel__|fetch").
inline constexpr std::string_view kChannelPluginName = "__channel__";

}  // namespace tamvo::bridge
