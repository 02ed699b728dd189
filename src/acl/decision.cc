/*
 * Turns one page call into a Drop, Refuse, ToPlugin or ToHandler decision. The key is compared
 * first, then an opaque origin is refused, then grants are resolved under the authority's lock and
 * the plugin name and command are cut out of the command text. A plugin command, a remote caller
 * or an authority with its own app manifest needs a grant, except the channel-data fetch. The
 * three-argument overload only classifies the URL and delegates.
 */
#include "acl/decision.h"

#include <optional>

namespace tamvo::acl {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr const char* kKeyMismatchLine =
    "tamvo: dropped a page call: its invocation key does not match this run's key";

}  // namespace

bool invocation_keys_match(std::string_view expected, std::string_view given) {
  // A length mismatch returns at once; for equal lengths the loop visits every byte and ORs the
  // differences, so the time does not depend on where they differ.
  if (expected.empty() || expected.size() != given.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return diff == 0;
}

CallOrigin classify_call_origin(std::string_view url, const BridgeFacts& facts) {
  return is_local_page(url, facts.frontend_url, facts.app_scheme, facts.registered_schemes) ? CallOrigin::local_page()
                                                                                           : CallOrigin::remote(url);
}

Decision decide_invocation(const PermissionAuthority& authority, const PageCall& call, const BridgeFacts& facts) {
  return decide_invocation(authority, call, facts, classify_call_origin(call.url, facts));
}

Decision decide_invocation(const PermissionAuthority& authority, const PageCall& call, const BridgeFacts& facts,
                           const CallOrigin& origin) {
  // Checked before anything else, so a wrong key is dropped even for an opaque origin or the
  // channel fetch.
  if (!invocation_keys_match(facts.invocation_key, call.invocation_key)) return Drop{kKeyMismatchLine};
  // A sandbox took the origin's powers away from the document: its address speaks for nothing.
  if (call.opaque_origin) return Refuse{not_allowed_error(call.command)};

  // Empty means no grant allows the call; engaged but empty means allowed, with the grants not
  // handed on.
  std::optional<std::vector<CommandGrant>> grants;
  bool has_app_manifest = false;
  {
    // Both the grants and has_app_manifest are read while the lock is held; the lock is released
    // at the end of the block.
    const auto held = authority.lock();
    if (facts.hand_grants) {
      grants = resolve_grants(authority, call.command, call.window_label, call.webview_label, origin);
    } else if (has_grants(authority, call.command, call.window_label, call.webview_label, origin)) {
      grants.emplace();
    }
    has_app_manifest = authority.has_app_manifest;
  }

  const bool is_plugin = call.command.starts_with(kPluginPrefix);
  std::string_view plugin, plugin_command;
  if (is_plugin) {
    const std::string_view rest = call.command.substr(kPluginPrefix.size());
    // Example: "plugin:a|b|c" gives plugin "a" and command "b". "plugin:bare" has no bar, so
    // substr(0, npos) keeps "bare" and the command stays empty.
    const std::size_t bar = rest.find('|');
    plugin = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
      const std::string_view after = rest.substr(bar + 1);
      plugin_command = after.substr(0, after.find('|'));
    }
  }

  // A local, non-plugin call under an authority with no app manifest skips the check and is handed
  // on with empty grants.
  if (is_plugin || !origin.local || has_app_manifest) {
    if (!grants && call.command != CHANNEL_FETCH_COMMAND) return Refuse{not_allowed_error(call.command)};
  }

  std::vector<CommandGrant> handed = grants ? std::move(*grants) : std::vector<CommandGrant>{};
  if (is_plugin) return ToPlugin{std::string(plugin), std::string(plugin_command), std::move(handed)};
  return ToHandler{std::move(handed)};
}

std::string not_allowed_error(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string plugin_not_found_error(std::string_view plugin) { return "plugin " + std::string(plugin) + " not found"; }

std::string command_not_found_error(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace tamvo::acl
