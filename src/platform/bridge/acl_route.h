#pragma once
// The permission decision of the command bridge, as the bridge's DecideFn.

#include <string>
#include <vector>

#include "platform/bridge/call_route.h"

namespace tamvo::acl {
struct PermissionAuthority;
}

namespace tamvo::bridge {

/// Decides calls with the authority, this run's key, FRONTEND_URL and the web views' custom schemes.
/// Without an authority every call that carries the right key is refused as not allowed.
DecideFn make_acl_decision(const acl::PermissionAuthority* authority, std::string invocation_key,
                           std::string frontend_url, std::vector<std::string> registered_schemes);

}  // namespace tamvo::bridge
