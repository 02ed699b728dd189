/*
 * Splits page URLs into comparable parts and compiles origin texts into patterns of the same
 * parts, which matches compares part by part as either a wildcard or exact equality. Both sides
 * lower scheme and host and drop a port equal to the scheme's default, so they agree on form.
 * compile splits the text by hand, turns absent or empty parts into "*", and refuses pattern
 * syntax it cannot honour.
 */
#include "acl/url_pattern.h"

#include <glib.h>

#include <array>
#include <cstddef>

#include "core/uri_reader.h"

namespace tamvo::acl {
namespace {

constexpr std::string_view kWildcard = "*";

void lower_ascii(std::string& text) {
  for (char& c : text) c = g_ascii_tolower(c);
}

// A null result from a GLib getter is an absent part and becomes empty.
std::string owned_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

// A scheme is a letter followed by letters, digits, "+", "-" or "."; "1https" and an empty scheme
// fail.
bool is_scheme(std::string_view text) {
  if (text.empty() || !g_ascii_isalpha(text[0])) return false;
  for (char c : text) {
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A literal component may not use the pattern syntax this compiler does not
// implement; a lone "*" is the wildcard.
std::optional<std::string> check_component(std::string_view name, std::string_view value) {
  if (value == kWildcard) return std::nullopt;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    // These characters are refused even inside a longer literal, because only a whole "*" is a
    // wildcard. So "*.example" fails, and "/:id" fails for its colon.
    if (std::string_view("*:(){}+?\\").find(c) != std::string_view::npos) {
      return std::string("its ") + std::string(name) + " uses pattern syntax that is not supported";
    }
    // Bytes up to space and DEL are refused; bytes from 0x80 up pass.
    if (u <= 0x20 || u == 0x7F) return std::string("its ") + std::string(name) + " holds a space or control character";
  }
  return std::nullopt;
}

}  // namespace

// Returned as text so it compares directly with UrlParts ports; other schemes give empty.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "ftp") return "21";
  return {};
}

std::optional<UrlParts> split_url(std::string_view text) {
  Expected<UriHandle> read = read_uri(text, G_URI_FLAGS_HAS_PASSWORD);
  if (!read) return std::nullopt;
  GUri* uri = read->get();
  UrlParts parts;
  parts.protocol = owned_or_empty(g_uri_get_scheme(uri));
  lower_ascii(parts.protocol);
  parts.username = owned_or_empty(g_uri_get_user(uri));
  parts.password = owned_or_empty(g_uri_get_password(uri));
  parts.hostname = owned_or_empty(g_uri_get_host(uri));
  lower_ascii(parts.hostname);
  const int port = g_uri_get_port(uri);
  // g_uri_get_port gives -1 when the URI has no port, which leaves the field empty.
  if (port >= 0) parts.port = std::to_string(port);
  if (parts.port == default_port(parts.protocol)) parts.port.clear();
  parts.pathname = owned_or_empty(g_uri_get_path(uri));
  parts.search = owned_or_empty(g_uri_get_query(uri));
  parts.hash = owned_or_empty(g_uri_get_fragment(uri));
  return parts;
}

Expected<UrlPattern> UrlPattern::compile(std::string_view text) {
  const std::string quoted = "origin \"" + std::string(text) + "\" is not a valid URL pattern: ";
  UrlPattern pattern;
  UrlParts& p = pattern.parts_;

  // The first "://" ends the scheme; texts without it, including the empty text, are refused.
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) return Error{quoted + "it has no \"scheme://\""};
  p.protocol = std::string(text.substr(0, colon));
  lower_ascii(p.protocol);
  if (p.protocol != kWildcard && !is_scheme(p.protocol)) return Error{quoted + "its scheme is not valid"};
  std::string_view rest = text.substr(colon + 3);

  // Components not given stay wildcards.
  p.username = p.password = p.port = p.pathname = p.search = p.hash = std::string(kWildcard);

  // The authority runs to the first "/", "?" or "#". The rest keeps its leading delimiter for the
  // steps below.
  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last "@" ends the user info, so "u:p@h" gives user "u" and password "p". Without a ":",
  // the password stays a wildcard.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t split = userinfo.find(':');
    p.username = std::string(userinfo.substr(0, split));
    if (split != std::string_view::npos) p.password = std::string(userinfo.substr(split + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // A bracketed host is an IPv6 address whose colons belong to the address, so only a colon after
  // "]" starts the port, as in "[::1]:8443".
  if (host.starts_with("[")) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return Error{quoted + "its IPv6 address is not closed"};
    p.hostname = std::string(host.substr(1, close - 1));
    host.remove_prefix(close + 1);
    if (!host.empty() && host[0] != ':') return Error{quoted + "text follows its IPv6 address"};
    if (!host.empty()) p.port = std::string(host.substr(1));
    for (char c : p.hostname) {
      if (!g_ascii_isxdigit(c) && c != ':' && c != '.') return Error{quoted + "its IPv6 address is not valid"};
    }
  } else {
    const std::size_t port_colon = host.rfind(':');
    if (port_colon != std::string_view::npos) {
      p.port = std::string(host.substr(port_colon + 1));
      host = host.substr(0, port_colon);
    }
    p.hostname = std::string(host);
    if (auto why = check_component("host", p.hostname)) return Error{quoted + *why};
  }
  lower_ascii(p.hostname);
  if (p.hostname.empty()) return Error{quoted + "it has no host"};

  if (p.port != kWildcard) {
    for (char c : p.port) {
      if (!g_ascii_isdigit(c)) return Error{quoted + "its port is not a number"};
    }
    // A port is a number: "0443" is port 443, as a page's URL reports it.
    const std::size_t digits = p.port.find_first_not_of('0');
    // Leading zeros go, but one digit always stays: "0443" becomes "443", and "00" becomes "0",
    // which still differs from an absent port.
    if (!p.port.empty()) p.port.erase(0, digits == std::string::npos ? p.port.size() - 1 : digits);
    // The length is checked first so std::stoi never overflows; "99999" passes that check but
    // exceeds 65535.
    if (p.port.size() > 5 || (!p.port.empty() && std::stoi(p.port) > 65535)) {
      return Error{quoted + "its port is out of range"};
    }
    if (p.port == default_port(p.protocol)) p.port.clear();
  }

  if (!rest.empty() && rest[0] == '/') {
    const std::size_t end = rest.find_first_of("?#");
    p.pathname = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (!rest.empty() && rest[0] == '?') {
    const std::size_t end = rest.find('#');
    // For "?x=1#top", end is 4 and the query is the three characters "x=1".
    p.search = std::string(rest.substr(1, end == std::string_view::npos ? end : end - 1));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (!rest.empty() && rest[0] == '#') p.hash = std::string(rest.substr(1));

  // An origin names a site, not a page: its empty parts match anything.
  if (p.search.empty()) p.search = kWildcard;
  if (p.hash.empty()) p.hash = kWildcard;
  if (p.pathname.empty() || p.pathname == "/") p.pathname = kWildcard;

  const std::array<std::pair<const char*, const std::string*>, 5> literals = {{
      {"user name", &p.username},
      {"password", &p.password},
      {"path", &p.pathname},
      {"query", &p.search},
      {"fragment", &p.hash},
  }};
  // These checks run after the defaults, so an empty query or a "/" path, now wildcards, pass.
  for (const auto& [name, value] : literals) {
    if (auto why = check_component(name, *value)) return Error{quoted + *why};
  }
  return pattern;
}

bool UrlPattern::matches(const UrlParts& url) const {
  const auto component = [](const std::string& pattern, const std::string& value) {
    // There is no partial matching: each literal must equal the URL's value exactly, so a host
    // with a trailing dot or an added subdomain fails.
    return pattern == kWildcard || pattern == value;
  };
  return component(parts_.protocol, url.protocol) && component(parts_.username, url.username) &&
         component(parts_.password, url.password) && component(parts_.hostname, url.hostname) &&
         component(parts_.port, url.port) && component(parts_.pathname, url.pathname) &&
         component(parts_.search, url.search) && component(parts_.hash, url.hash);
}

}  // namespace tamvo::acl
