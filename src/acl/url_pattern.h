#pragma once
// URL patterns compiled from origin texts, for the remote origins of grants.
//
// The pattern is the URL Pattern standard's constructor-string form, with the
// defaults of an origin: an absent or empty search or hash, and an absent,
// empty or "/" path, become wildcards, as does every component not given;
// a port equal to the scheme's default becomes "no port". A component is
// either the wildcard "*" or a literal; other pattern syntax (named groups,
// regular expressions, partial wildcards) is refused when compiling.

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tamvo::acl {

/// A URL split into the components that a pattern compares.
struct UrlParts {
  std::string protocol;  // lower case, without ":"
  std::string username;
  std::string password;
  std::string hostname;  // lower case; an IPv6 address without brackets
  std::string port;      // digits; empty when absent or the scheme's default
  std::string pathname;
  std::string search;    // without "?"
  std::string hash;      // without "#"

  friend bool operator==(const UrlParts&, const UrlParts&) = default;
};

/// Splits an absolute URL as the web view writes it (read_uri); empty when the text is not one.
std::optional<UrlParts> split_url(std::string_view text);

/// The default port of a scheme ("443" for "https"), or empty.
std::string_view default_port(std::string_view scheme);

class UrlPattern {
 public:
  /// Compiles an origin text such as "https://example.com"; the error says what is wrong.
  static Expected<UrlPattern> compile(std::string_view text);

  /// Whether every component of `url` matches.
  bool matches(const UrlParts& url) const;

  /// The compiled components: "*" where any value matches, else the literal.
  const UrlParts& components() const { return parts_; }

  friend bool operator==(const UrlPattern&, const UrlPattern&) = default;

 private:
  UrlParts parts_;
};

}  // namespace tamvo::acl
