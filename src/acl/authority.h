#pragma once
// The permission data of the running application: the catalogue of every
// permission and the resolved capability that the command bridge checks.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/grant.h"
#include "acl/permission.h"
#include "core/expected.h"

namespace tamvo::acl {

/// The allowed and denied values of one scope.
struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  friend bool operator==(const ResolvedScope&, const ResolvedScope&) = default;
};

/// Scopes of grants; empty here, as no capability entry carries a scope.
struct ScopeTables {
  std::map<std::uint64_t, ResolvedScope> command_scopes;  // by a grant's scope key
  TextMap<ResolvedScope> global_scopes;                   // by manifest key
  std::map<std::uint64_t, nlohmann::json> command_scope_cache;
  TextMap<nlohmann::json> global_scope_cache;
  /// Whether every table is empty.
  bool empty() const {
    return command_scopes.empty() && global_scopes.empty() && command_scope_cache.empty() && global_scope_cache.empty();
  }
};

/// A mutex a record can carry and still be moved or copied: every copy has a lock of its own.
class CarriedMutex {
 public:
  CarriedMutex() = default;
  /// A copy starts with a fresh, unlocked mutex; nothing of the source's lock state carries over.
  CarriedMutex(const CarriedMutex&) {}
  CarriedMutex& operator=(const CarriedMutex&) { return *this; }
  /// The mutex itself.
  std::mutex& get() const { return mutex_; }

 private:
  mutable std::mutex mutex_;
};

struct PermissionAuthority {
  TextMap<PermissionManifest> manifests;
  TextMap<std::vector<CommandGrant>> allowed_commands;
  TextMap<std::vector<CommandGrant>> denied_commands;
  ScopeTables scopes;
  bool has_app_manifest = false;  // the program defines its own manifest

  /// Takes the authority's lock; hold it while reading the command maps.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(guard_.get()); }

 private:
  CarriedMutex guard_;
};

/// The host settings that the capability's origins name as "${NAME}".
struct HostTexts {
  std::string web_app_origin;      // WEB_APP_ORIGIN
  std::string frontend_url;        // FRONTEND_URL
  std::string public_site_domain;  // PUBLIC_SITE_DOMAIN
  std::string product_domain;      // PRODUCT_DOMAIN
};

/// The authority from the generated catalogue and capability, origins resolved
/// with `hosts`; an error when an origin or label pattern does not compile.
Expected<PermissionAuthority> try_build_permission_authority(const HostTexts& hosts);

/// As try_build_permission_authority; panics on an error (a fatal start-up failure).
PermissionAuthority build_permission_authority(const HostTexts& hosts);

/// Builds the authority from the generated catalogue and capability, with the build's host settings.
PermissionAuthority build_permission_authority();

/// The call's grants for `command`, or none: denied map first, then allowed
/// map, origin and labels. The caller holds the authority's lock.
std::optional<std::vector<CommandGrant>> resolve_grants(const PermissionAuthority& authority, std::string_view command,
                                                        std::string_view window_label, std::string_view webview_label,
                                                        const CallOrigin& origin);

/// Whether resolve_grants finds any grant, without copying one. The caller holds the authority's lock.
bool has_grants(const PermissionAuthority& authority, std::string_view command, std::string_view window_label,
                std::string_view webview_label, const CallOrigin& origin);

}  // namespace tamvo::acl
