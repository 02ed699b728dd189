#pragma once
// The command bridge's decision on one page call: drop it, refuse it, or
// hand it to a plugin or to the program's invoke handler.

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "acl/authority.h"
#include "acl/local_page.h"

namespace tamvo::acl {

/// The bridge's channel-data fetch command, let through without grants.
inline constexpr std::string_view CHANNEL_FETCH_COMMAND = "plugin:__channel__|fetch";

/// One page call as the bridge received it.
struct PageCall {
  std::string_view command;        // the whole command text
  std::string_view window_label;   // the window holding the calling web view
  std::string_view webview_label;  // the calling web view
  std::string_view url;            // the URL of the frame that made the call
  std::string_view invocation_key;
  bool opaque_origin = false;      // the calling document's origin is opaque (a sandboxed document): no site's
};

/// What the bridge knows of itself for the decision.
struct BridgeFacts {
  std::string_view invocation_key;  // the application's key of this run
  std::string_view frontend_url;    // FRONTEND_URL
  std::string_view app_scheme = APP_SCHEME;
  std::span<const std::string> registered_schemes{};  // custom schemes of the web views (none here)
  bool hand_grants = true;  // false: a decision to hand the call on carries no grants (the caller needs only the route)
};

/// No answer at all; the bridge writes `stderr_line` (which names no key) to standard error.
struct Drop {
  std::string stderr_line;
};
/// Refuse the call with `message` as its error value.
struct Refuse {
  std::string message;
};
/// Hand the call to the plugin `plugin` as its command `command`.
struct ToPlugin {
  std::string plugin;
  std::string command;
  std::vector<CommandGrant> grants;
};
/// Hand the call to the program's invoke handler.
struct ToHandler {
  std::vector<CommandGrant> grants;
};

using Decision = std::variant<Drop, Refuse, ToPlugin, ToHandler>;

/// Decides one call: classify its URL, compare keys, resolve grants under the authority's lock, check.
/// A call of a document whose origin is opaque has no grants, whatever its URL: it is refused as not
/// allowed, the channel-data fetch included.
Decision decide_invocation(const PermissionAuthority& authority, const PageCall& call, const BridgeFacts& facts);

/// Where a call from `url` comes from: a local page or the remote page at `url`. It depends on
/// nothing but `url` and `facts`' frontend URL, app scheme and registered schemes.
CallOrigin classify_call_origin(std::string_view url, const BridgeFacts& facts);

/// As decide_invocation, with `origin` = classify_call_origin(call.url, facts) worked out before.
Decision decide_invocation(const PermissionAuthority& authority, const PageCall& call, const BridgeFacts& facts,
                           const CallOrigin& origin);

/// Whether two invocation keys are equal, in time independent of where they differ; an empty key never matches.
bool invocation_keys_match(std::string_view expected, std::string_view given);

/// "Command " + command + " not allowed by ACL".
std::string not_allowed_error(std::string_view command);
/// "plugin " + plugin + " not found".
std::string plugin_not_found_error(std::string_view plugin);
/// "Command " + command + " not found".
std::string command_not_found_error(std::string_view command);

}  // namespace tamvo::acl
