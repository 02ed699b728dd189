/*
 * Assembles the AppContext from the generated constants. Texts are copied; windows, security,
 * plugin and packaging settings are taken as generated; the two build URLs and the package version
 * are parsed; and the permission authority is built. A URL or version that fails to parse panics
 * with the parser's message, so a bad constant stops start-up instead of yielding a partial
 * context.
 */
#include "config/app_context.h"

#include <string>
#include <utility>

#include "core/panic.h"
#include "tamvo_generated/config.h"

namespace tamvo::config {

ParsedUrl parse_url_or_panic(std::string_view what, std::string_view text) {
  Expected<ParsedUrl> url = try_parse_url(text);
  // The message reads like "invalid frontend URL \"index.html\": " followed by the parser's error.
  if (!url) panic("invalid " + std::string(what) + " \"" + std::string(text) + "\": " + url.error());
  return std::move(*url);
}

Semver parse_semver_or_panic(std::string_view what, std::string_view text) {
  Expected<Semver> version = parse_semver(text);
  if (!version) panic("invalid " + std::string(what) + ": " + version.error());
  return std::move(*version);
}

AppContext build_app_context(PageAssets assets) {
  namespace g = generated;
  AppConfig config;

  // The texts, each an owned copy.
  config.product_name = std::string(g::PRODUCT_NAME);
  config.version = std::string(g::VERSION);
  config.identifier = std::string(g::IDENTIFIER);

  // The window entry, then the app part that holds it.
  std::vector<WindowSettings> windows = g::windows();
  config.security = g::security();
  config.switches = g::APP_SWITCHES;
  config.windows = std::move(windows);

  // The build URLs: absolute URLs, or the building ends here.
  config.build.dev_url = parse_url_or_panic("development URL", g::BUILD_DEV_URL);
  config.build.frontend_url = parse_url_or_panic("frontend URL", g::BUILD_FRONTEND_URL);

  config.bundle = g::packaging();
  config.plugins = g::plugin_settings();

  PageAssets page_assets = std::move(assets);

  // The package's name is the product name. Its version comes from the separate package version
  // constant and must parse as a semantic version.
  PackageInfo package{
      std::string(g::PRODUCT_NAME),
      parse_semver_or_panic("package version", std::string(g::PACKAGE_VERSION)),
      g::PACKAGE_AUTHORS,
      g::PACKAGE_DESCRIPTION,
      g::PACKAGE_NAME,
  };

  acl::PermissionAuthority authority = acl::build_permission_authority();

  // Fields are given in AppContext's order; the app icon is left absent.
  return AppContext{
      std::move(config),
      std::move(package),
      std::nullopt,
      default_window_icon(),
      std::move(authority),
      std::move(page_assets),
      g::page_api_scripts(),
  };
}

}  // namespace tamvo::config
