/*
 * Decides whether a page URL is the application's own. After split_url, it tries three rules in
 * turn: the app scheme on APP_SCHEME_HOST, then the frontend URL's scheme, host and port, then any
 * registered scheme compared case-insensitively. An unparsable URL is never local.
 */
#include "acl/local_page.h"

#include <glib.h>

#include "acl/url_pattern.h"

namespace tamvo::acl {

bool is_local_page(std::string_view url, std::string_view frontend_url, std::string_view app_scheme,
                   std::span<const std::string> registered_schemes) {
  const auto parts = split_url(url);
  if (!parts) return false;
  if (parts->protocol == app_scheme && parts->hostname == APP_SCHEME_HOST) return true;
  // split_url drops default ports, so ":443" and no port compare equal.
  if (const auto frontend = split_url(frontend_url)) {
    // Without the host check, a hostless frontend such as "about:blank" would match every hostless
    // page of its scheme.
    if (!frontend->hostname.empty() && parts->protocol == frontend->protocol &&
        parts->hostname == frontend->hostname && parts->port == frontend->port) {
      return true;
    }
  }
  for (const std::string& scheme : registered_schemes) {
    if (g_ascii_strcasecmp(scheme.c_str(), parts->protocol.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace tamvo::acl
