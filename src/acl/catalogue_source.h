#pragma once
// Reading the catalogue's source files at build time: manifests in their
// compact form and capability files, resolved into command grants whose
// origins still name host settings as "${NAME}".

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/permission.h"
#include "core/expected.h"

namespace tamvo::acl {

/// A grant's origin before the host settings are filled in.
struct OriginTemplate {
  bool local = false;
  std::string text;  // remote: the origin text, may name "${NAME}"
  friend bool operator==(const OriginTemplate&, const OriginTemplate&) = default;
};

struct GrantTemplate {
  OriginTemplate origin;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  friend bool operator==(const GrantTemplate&, const GrantTemplate&) = default;
};

/// The resolved command maps, origins not yet filled in.
struct CapabilityTemplate {
  TextMap<std::vector<GrantTemplate>> allowed;
  TextMap<std::vector<GrantTemplate>> denied;
};

/// The host settings an origin may name.
inline constexpr std::string_view HOST_SETTING_NAMES[] = {"WEB_APP_ORIGIN", "FRONTEND_URL", "PUBLIC_SITE_DOMAIN",
                                                          "PRODUCT_DOMAIN"};

/// Parses a source file's JSON text; a key given twice in one object is an error, not a silent overwrite.
Expected<nlohmann::json> parse_source_json(std::string_view text);

/// Reads one manifest in the compact form; answers its key and the manifest with the pair rule applied.
Expected<std::pair<std::string, PermissionManifest>> manifest_from_json(const nlohmann::json& data);

/// Adds `manifest` under `key`; fails when the key is taken.
Expected<bool> add_manifest(TextMap<PermissionManifest>& manifests, std::string key, PermissionManifest manifest);

/// Checks that every set member names a permission or set that exists.
Expected<bool> check_set_members(const TextMap<PermissionManifest>& manifests);

/// Adds the grants of one capability file to `into`, resolving its permissions against `manifests`.
Expected<bool> resolve_capability(const nlohmann::json& capability, const TextMap<PermissionManifest>& manifests,
                                  CapabilityTemplate& into);

/// `text` with each "${NAME}" replaced by values[NAME]; fails on an unknown name or an unclosed "${".
Expected<std::string> fill_settings(std::string_view text, const TextMap<std::string>& values);

}  // namespace tamvo::acl
