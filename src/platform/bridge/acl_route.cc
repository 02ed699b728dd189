#include "platform/bridge/acl_route.h"

#include "acl/decision.h"

namespace tamvo::bridge {

DecideFn make_acl_decision(const acl::PermissionAuthority* authority, std::string invocation_key,
                           std::string frontend_url, std::vector<std::string> registered_schemes) {
  // Without an authority nothing is allowed: an empty one that still checks
  // every call, so that the program's own commands are refused as well.
  static const acl::PermissionAuthority kNothingAllowed = [] {
    acl::PermissionAuthority empty{};
    empty.has_app_manifest = true;
    return empty;
  }();
  if (!authority) authority = &kNothingAllowed;
  return [authority, key = std::move(invocation_key), frontend = std::move(frontend_url),
          schemes = std::move(registered_schemes)](const CallFacts& facts) -> Route {
    const acl::PageCall call{facts.command,        facts.window_label,  facts.webview_label,
                             facts.url,            facts.invocation_key, facts.opaque_origin};
    acl::BridgeFacts bridge;
    bridge.invocation_key = key;
    bridge.frontend_url = frontend;
    bridge.registered_schemes = schemes;
    acl::Decision decision = acl::decide_invocation(*authority, call, bridge);
    if (auto* drop = std::get_if<acl::Drop>(&decision)) return DropCall{std::move(drop->stderr_line)};
    if (auto* refuse = std::get_if<acl::Refuse>(&decision)) return RefuseCall{std::move(refuse->message)};
    if (auto* plugin = std::get_if<acl::ToPlugin>(&decision)) {
      return RouteToPlugin{std::move(plugin->plugin), std::move(plugin->command)};
    }
    return RouteToHandler{};
  };
}

}  // namespace tamvo::bridge
