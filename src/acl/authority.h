#pragma once
// Placeholder until the permission authority lands; the permissions work replaces this file.

namespace tamvo::acl {

struct PermissionAuthority {};

/// Builds the authority from the generated catalogue and capability.
inline PermissionAuthority build_permission_authority() { return {}; }

}  // namespace tamvo::acl
