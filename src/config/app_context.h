#pragma once
// The application context: everything the program knows about itself, built
// once at start-up from constants and handed whole to the platform.

#include <cstdint>
#include <optional>
#include <vector>

#include "acl/authority.h"
#include "config/app_config.h"
#include "config/package_info.h"
#include "config/page_api_scripts.h"
#include "config/page_assets.h"
#include "config/window_icon.h"

namespace tamvo::config {

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;  // absent
  std::optional<WindowIcon> default_window_icon;
  acl::PermissionAuthority permission_authority;
  PageAssets page_assets;
  PageApiScripts page_api_scripts;
};

/// Builds the context from the built-in configuration, taking over `assets`.
/// Panics (tamvo::panic) when a built-in URL or version does not parse.
AppContext build_app_context(PageAssets assets);

/// Parses an absolute URL of the configuration, or panics with the parser's error.
ParsedUrl parse_url_or_panic(std::string_view what, std::string_view text);

/// Parses a semantic version of the configuration, or panics with the parser's error.
Semver parse_semver_or_panic(std::string_view what, std::string_view text);

}  // namespace tamvo::config
