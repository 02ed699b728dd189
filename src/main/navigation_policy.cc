/*
 * Decides, for a parsed URL, whether the web view may show it and whether a page may open it in a
 * new window, and hands every refused URL to an opener callback. allow_navigation checks in order:
 * about pages, hosts under either own domain, and then https hosts of the identity provider. Those
 * hosts are either the fixed sign-in hosts or a known prefix followed by a country-style domain.
 * decide_new_window allows own sites only. The one-argument forms bind this build's domains and
 * open_externally. Hosts are compared byte for byte, with no case folding.
 */
#include "main/navigation_policy.h"

#include <cstddef>
#include <vector>

#include "config/host_settings.h"
#include "main/system_opener.h"

namespace tamvo::shell {
namespace {

// The host is `domain` itself or ends with "." and `domain`. An empty domain
// names nothing.
bool host_is_under(std::string_view host, std::string_view domain) {
  // Every string ends with the empty string, so without this check any host ending in "." would
  // pass the suffix test below.
  if (domain.empty()) return false;
  if (host == domain) return true;
  // The size check keeps the index in range, and the byte before the suffix must be a dot. For
  // domain "tamvo.app" (9 bytes), host "a.tamvo.app" (11 bytes) has '.' at index 1 and passes,
  // while "eviltamvo.app" has 'l' there and fails.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// Splits at every "."; empty labels are kept, so "" gives one empty label.
std::vector<std::string_view> split_labels(std::string_view rest) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = rest.find('.', start);
    if (dot == std::string_view::npos) {
      // The last label is whatever follows the last dot, so "co.uk" gives {"co", "uk"} and "com."
      // gives {"com", ""}.
      labels.push_back(rest.substr(start));
      return labels;
    }
    labels.push_back(rest.substr(start, dot - start));
    start = dot + 1;
  }
}

// A country-style domain after an identity-provider prefix: "com", any
// two-byte label, or "com"/"co" followed by one two-byte label.
bool is_country_style_rest(std::string_view rest) {
  const auto labels = split_labels(rest);
  // "de" passes, but "c" and "comm" fail. An empty rest is one empty label of size 0 and fails.
  // Only the length of a two-byte label is checked, so "DE" passes while "COM" does not.
  if (labels.size() == 1) return labels[0] == "com" || labels[0].size() == 2;
  // "co.uk" and "com.br" pass. "org.uk", "co.ukk" and "com." (empty second label) fail, and three
  // labels such as "com.br.x" never reach here.
  if (labels.size() == 2) return (labels[0] == "com" || labels[0] == "co") && labels[1].size() == 2;
  return false;
}

bool is_identity_provider_host(std::string_view host) {
  // Exact matches only; a subdomain of a sign-in host is not accepted here.
  for (std::string_view signin : IDP_SIGNIN_HOSTS) {
    if (host == signin) return true;
  }
  std::string_view rest;
  if (host.starts_with(IDP_ACCOUNT_HOST_PREFIX)) {
    rest = host.substr(IDP_ACCOUNT_HOST_PREFIX.size());
  } else if (host.starts_with(IDP_WEB_HOST_PREFIX)) {
    rest = host.substr(IDP_WEB_HOST_PREFIX.size());
  } else {
    return false;
  }
  return is_country_style_rest(rest);
}

// Returns false so that callers can refuse and report in one statement.
bool refuse(const ParsedUrl& url, const ExternalOpener& open) {
  open(url);
  return false;
}

}  // namespace

bool is_own_site(const ParsedUrl& url, const OwnDomains& own) {
  // The scheme is compared exactly, so an upper-case "HTTPS" is not an own site.
  if (url.scheme != "https" || !url.has_host) return false;
  return host_is_under(url.host, own.public_site_domain) || host_is_under(url.host, own.product_domain);
}

bool allow_navigation(const ParsedUrl& url, const OwnDomains& own, const ExternalOpener& open) {
  // Checked before any host test because about URLs have no host.
  if (url.scheme == "about") return true;
  if (is_own_site(url, own)) return true;
  // This makes an http own-site URL a refusal that goes to the opener.
  if (url.scheme != "https" || !url.has_host) return refuse(url, open);
  // Identity-provider hosts are allowed in the window without reaching the opener.
  if (is_identity_provider_host(url.host)) return true;
  return refuse(url, open);
}

NewWindowDecision decide_new_window(const ParsedUrl& url, const OwnDomains& own, const ExternalOpener& open) {
  // Unlike allow_navigation, about pages and identity-provider hosts are denied here and handed to
  // the opener.
  if (is_own_site(url, own)) return NewWindowDecision::Allow;
  open(url);
  return NewWindowDecision::Deny;
}

OwnDomains build_own_domains() { return {config::PUBLIC_SITE_DOMAIN, config::PRODUCT_DOMAIN}; }

bool is_own_site(const ParsedUrl& url) { return is_own_site(url, build_own_domains()); }

bool allow_navigation(const ParsedUrl& url) { return allow_navigation(url, build_own_domains(), open_externally); }

NewWindowDecision decide_new_window(const ParsedUrl& url) {
  return decide_new_window(url, build_own_domains(), open_externally);
}

}  // namespace tamvo::shell
