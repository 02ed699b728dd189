/*
 * Tests a call against one grant. origin_matches pairs local grants with local calls and remote
 * patterns with parsed remote URLs; labels_match accepts a match in either label list.
 */
#include "acl/grant.h"

namespace tamvo::acl {

bool origin_matches(const CommandOrigin& granted, const CallOrigin& call) {
  if (const auto* remote = std::get_if<RemoteOrigin>(&granted)) {
    // A remote call whose URL could not be split has no url and never matches a remote grant.
    return !call.local && call.url && remote->pattern.matches(*call.url);
  }
  return call.local;
}

bool labels_match(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label) {
  for (const auto& pattern : grant.webview_patterns) {
    if (pattern.matches(webview_label)) return true;
  }
  for (const auto& pattern : grant.window_patterns) {
    if (pattern.matches(window_label)) return true;
  }
  return false;
}

}  // namespace tamvo::acl
