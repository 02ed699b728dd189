/*
 * Builds the permission authority from the generated catalogue. The capability's allowed and
 * denied command templates become grants: each remote origin has its ${NAME} placeholders filled
 * from the host texts and is compiled as a URL pattern, and the window and webview label lists are
 * compiled as globs. The first text that fails to fill or compile ends the build with its error,
 * and no partial authority is returned. build_permission_authority runs the same steps but panics
 * instead.
 */
#include "acl/authority.h"

#include "acl/catalogue.h"
#include "core/panic.h"

namespace tamvo::acl {
namespace {

// Returns at the first pattern that fails and drops the ones already compiled. An empty list gives
// an empty vector.
Expected<std::vector<GlobPattern>> compile_globs(const std::vector<std::string>& texts) {
  std::vector<GlobPattern> out;
  for (const std::string& text : texts) {
    auto glob = GlobPattern::compile(text);
    if (!glob) return Error{glob.error()};
    out.push_back(std::move(*glob));
  }
  return out;
}

Expected<TextMap<std::vector<CommandGrant>>> compile_map(const TextMap<std::vector<GrantTemplate>>& templates,
                                                         const TextMap<std::string>& settings) {
  TextMap<std::vector<CommandGrant>> out;
  for (const auto& [command, grants] : templates) {
    // operator[] creates the command's entry before any grant compiles, so a command with no
    // templates still appears, with an empty list.
    auto& compiled = out[command];
    for (const GrantTemplate& t : grants) {
      CommandGrant grant;
      // Local grants skip filling and compiling, so their origin stays the grant's default value.
      if (!t.origin.local) {
        auto text = fill_settings(t.origin.text, settings);
        if (!text) return Error{text.error()};
        auto pattern = UrlPattern::compile(*text);
        if (!pattern) return Error{pattern.error()};
        grant.origin = RemoteOrigin{std::move(*text), std::move(*pattern)};
      }
      auto windows = compile_globs(t.window_patterns);
      if (!windows) return Error{windows.error()};
      auto webviews = compile_globs(t.webview_patterns);
      if (!webviews) return Error{webviews.error()};
      grant.window_patterns = std::move(*windows);
      grant.webview_patterns = std::move(*webviews);
      compiled.push_back(std::move(grant));
    }
  }
  return out;
}

}  // namespace

Expected<PermissionAuthority> try_build_permission_authority(const HostTexts& hosts) {
  const TextMap<std::string> settings = {
      {"WEB_APP_ORIGIN", hosts.web_app_origin},
      {"FRONTEND_URL", hosts.frontend_url},
      {"PUBLIC_SITE_DOMAIN", hosts.public_site_domain},
      {"PRODUCT_DOMAIN", hosts.product_domain},
  };
  const CapabilityTemplate capability = catalogue_capability();
  auto allowed = compile_map(capability.allowed, settings);
  if (!allowed) return Error{allowed.error()};
  auto denied = compile_map(capability.denied, settings);
  if (!denied) return Error{denied.error()};

  PermissionAuthority authority;
  authority.manifests = catalogue_manifests();
  authority.allowed_commands = std::move(*allowed);
  authority.denied_commands = std::move(*denied);
  // Derived from the catalogue's keys: it is true only when APP_MANIFEST_KEY is one of them.
  authority.has_app_manifest = authority.manifests.contains(APP_MANIFEST_KEY);
  return authority;
}

PermissionAuthority build_permission_authority(const HostTexts& hosts) {
  auto authority = try_build_permission_authority(hosts);
  if (!authority) panic("cannot build the permission authority: " + authority.error());
  return std::move(*authority);
}

}  // namespace tamvo::acl
