#include "acl/authority.h"

namespace tamvo::acl {

std::optional<std::vector<CommandGrant>> resolve_grants(const PermissionAuthority& authority, std::string_view command,
                                                        std::string_view window_label, std::string_view webview_label,
                                                        const CallOrigin& origin) {
  if (const auto denied = authority.denied_commands.find(command); denied != authority.denied_commands.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (origin_matches(grant.origin, origin)) return std::nullopt;
    }
  }
  const auto allowed = authority.allowed_commands.find(command);
  if (allowed == authority.allowed_commands.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  for (const CommandGrant& grant : allowed->second) {
    if (origin_matches(grant.origin, origin) && labels_match(grant, window_label, webview_label)) {
      kept.push_back(grant);
    }
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace tamvo::acl
