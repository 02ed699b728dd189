#pragma once
// Which addresses the window "main" may show, and which new windows it may open.
// Refused addresses go to the opener (the system's default applications).

#include <array>
#include <functional>
#include <string_view>

#include "core/url.h"

namespace tamvo::shell {

/// The identity provider's fixed sign-in hosts.
inline constexpr std::array<std::string_view, 2> IDP_SIGNIN_HOSTS = {"signin.quelto.com", "auth.quelto.com"};
/// The identity provider's account hosts: this prefix and a country-style domain.
inline constexpr std::string_view IDP_ACCOUNT_HOST_PREFIX = "account.quelto.";
/// The identity provider's web hosts: this prefix and a country-style domain.
inline constexpr std::string_view IDP_WEB_HOST_PREFIX = "www.quelto.";

/// The product's two domains; each and its subdomains are own sites.
struct OwnDomains {
  std::string_view public_site_domain;
  std::string_view product_domain;
};

/// The answer to a page's request for a new window.
enum class NewWindowDecision { Allow, Deny };

/// Receives every refused address; the real one is `open_externally`.
using ExternalOpener = std::function<void(const ParsedUrl&)>;

/// True for https URLs whose host is one of `own`'s domains or a subdomain of one (bytes, no case folding).
bool is_own_site(const ParsedUrl& url, const OwnDomains& own);

/// True when the web view may navigate to `url`; else hands it to `open` and answers false.
bool allow_navigation(const ParsedUrl& url, const OwnDomains& own, const ExternalOpener& open);

/// Allow for own sites; else hands `url` to `open` and answers Deny.
NewWindowDecision decide_new_window(const ParsedUrl& url, const OwnDomains& own, const ExternalOpener& open);

/// This build's domains: `PUBLIC_SITE_DOMAIN` and `PRODUCT_DOMAIN`.
OwnDomains build_own_domains();

// The forms the window's web view calls: this build's domains, refused
// addresses to `open_externally`.

/// `is_own_site` with this build's domains.
bool is_own_site(const ParsedUrl& url);
/// `allow_navigation` with this build's domains and `open_externally`.
bool allow_navigation(const ParsedUrl& url);
/// `decide_new_window` with this build's domains and `open_externally`.
NewWindowDecision decide_new_window(const ParsedUrl& url);

}  // namespace tamvo::shell
