#include "acl/authority.h"

namespace tamvo::acl {
namespace {

// Calls `keep` with each grant of `command` for the call, in order, unless a denial of the command
// matches its origin; stops when `keep` returns false. False when a denial matched or there is no grant.
template <typename Keep>
bool for_each_grant(const PermissionAuthority& authority, std::string_view command, std::string_view window_label,
                    std::string_view webview_label, const CallOrigin& origin, Keep keep) {
  if (const auto denied = authority.denied_commands.find(command); denied != authority.denied_commands.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (origin_matches(grant.origin, origin)) return false;
    }
  }
  const auto allowed = authority.allowed_commands.find(command);
  if (allowed == authority.allowed_commands.end()) return false;
  bool found = false;
  for (const CommandGrant& grant : allowed->second) {
    if (origin_matches(grant.origin, origin) && labels_match(grant, window_label, webview_label)) {
      found = true;
      if (!keep(grant)) break;
    }
  }
  return found;
}

}  // namespace

std::optional<std::vector<CommandGrant>> resolve_grants(const PermissionAuthority& authority, std::string_view command,
                                                        std::string_view window_label, std::string_view webview_label,
                                                        const CallOrigin& origin) {
  std::vector<CommandGrant> kept;
  if (!for_each_grant(authority, command, window_label, webview_label, origin, [&](const CommandGrant& grant) {
        kept.push_back(grant);
        return true;
      })) {
    return std::nullopt;
  }
  return kept;
}

bool has_grants(const PermissionAuthority& authority, std::string_view command, std::string_view window_label,
                std::string_view webview_label, const CallOrigin& origin) {
  return for_each_grant(authority, command, window_label, webview_label, origin,
                        [](const CommandGrant&) { return false; });
}

}  // namespace tamvo::acl
