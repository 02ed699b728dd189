#pragma once
// Grants of the resolved capability: from where, and from which windows, a command may be called.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "acl/glob.h"
#include "acl/url_pattern.h"

namespace tamvo::acl {

/// Calls from a local page (see is_local_page).
struct LocalOrigin {
  friend bool operator==(const LocalOrigin&, const LocalOrigin&) = default;
};

/// Calls from pages whose URL matches the pattern compiled from `text`.
struct RemoteOrigin {
  std::string text;
  UrlPattern pattern;

  friend bool operator==(const RemoteOrigin&, const RemoteOrigin&) = default;
};

using CommandOrigin = std::variant<LocalOrigin, RemoteOrigin>;

/// One way in which a command may be called.
struct CommandGrant {
  CommandOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope_key;

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

/// Where one call comes from: a local page, or a remote page with its URL.
struct CallOrigin {
  bool local = false;
  std::optional<UrlParts> url;  // remote: the call's URL; empty when it is not a URL

  /// A call from a local page.
  static CallOrigin local_page() { return {true, std::nullopt}; }
  /// A call from the remote page at `url`.
  static CallOrigin remote(std::string_view url) { return {false, split_url(url)}; }
};

/// Whether a call's origin matches a grant's: Local only Local, a remote URL only a matching pattern.
bool origin_matches(const CommandOrigin& granted, const CallOrigin& call);

/// Whether a web-view pattern matches the web-view label or a window pattern the window label.
bool labels_match(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label);

}  // namespace tamvo::acl
