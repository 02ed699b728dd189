/*
 * Tests UrlPattern::compile's normalisation of origin texts and its refusals, matches against URLs
 * split by split_url, and split_url's own components.
 */
#include "acl/url_pattern.h"

#include <gtest/gtest.h>

namespace tamvo::acl {
namespace {

TEST(UrlPattern, OriginBecomesWildcardsExceptSchemeAndHost) {
  auto pattern = UrlPattern::compile("https://tamvo.example");
  ASSERT_TRUE(pattern) << pattern.error();
  // UrlParts order is protocol, username, password, hostname, port, pathname, search, hash; every
  // part except scheme and host is the wildcard.
  const UrlParts expected{"https", "*", "*", "tamvo.example", "*", "*", "*", "*"};
  EXPECT_EQ(pattern->components(), expected);

  // A trailing "/", empty query and fragment, and upper case mean the same origin.
  for (const char* same : {"https://tamvo.example/", "HTTPS://Tamvo.Example/?#"}) {
    auto other = UrlPattern::compile(same);
    ASSERT_TRUE(other) << same << ": " << other.error();
    EXPECT_EQ(other->components(), expected) << same;
  }
}

TEST(UrlPattern, GivenComponentsStayLiteral) {
  auto pattern = UrlPattern::compile("https://u:p@tamvo.example:443/docs?x=1#top");
  ASSERT_TRUE(pattern) << pattern.error();
  // The scheme's default port is the same as no port.
  const UrlParts expected{"https", "u", "p", "tamvo.example", "", "/docs", "x=1", "top"};
  EXPECT_EQ(pattern->components(), expected);

  // The brackets are dropped from the host, and the port after "]" is kept as given.
  auto v6 = UrlPattern::compile("https://[::1]:8443");
  ASSERT_TRUE(v6) << v6.error();
  EXPECT_EQ(v6->components().hostname, "::1");
  EXPECT_EQ(v6->components().port, "8443");
}

TEST(UrlPattern, MatchesEveryHttpsUrlOfExactlyThatHost) {
  auto pattern = UrlPattern::compile("https://tamvo.example");
  ASSERT_TRUE(pattern) << pattern.error();
  struct Case {
    const char* url;
    bool matches;
  };
  // A wildcard port lets ":8443" match. The host must be equal after lowering, so a subdomain, a
  // longer host, a trailing dot, or a host that only appears in user info before "@" fails.
  const Case cases[] = {
      {"https://tamvo.example/", true},
      {"https://tamvo.example", true},
      {"https://tamvo.example/a/b?q=1#frag", true},
      {"https://tamvo.example:8443/pricing", true},
      {"https://TAMVO.example/", true},
      {"https://user:pw@tamvo.example/", true},
      {"http://tamvo.example/", false},
      {"wss://tamvo.example/", false},
      {"https://shop.tamvo.example/", false},
      {"https://tamvo.example.evil.example/", false},
      {"https://eviltamvo.example/", false},
      {"https://tamvo.example@evil.example/", false},
      {"https://tamvo.example./", false},
      {"https://signin.quelto.com/", false},
  };
  for (const auto& c : cases) {
    auto url = split_url(c.url);
    // Every URL here must split, or the match result would mean nothing.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.url;
  }
}

TEST(UrlPattern, LiteralPortAndPathMustMatch) {
  auto pattern = UrlPattern::compile("https://tamvo.example:8443/app");
  ASSERT_TRUE(pattern) << pattern.error();
  // The wildcard query and fragment accept "?x#y", but the literal port and path reject a missing
  // port or a longer path.
  EXPECT_TRUE(pattern->matches(*split_url("https://tamvo.example:8443/app?x#y")));
  EXPECT_FALSE(pattern->matches(*split_url("https://tamvo.example/app")));
  EXPECT_FALSE(pattern->matches(*split_url("https://tamvo.example:8443/app/more")));

  // The port is a number, whatever zeros lead it.
  struct PortCase {
    const char* origin;
    const char* url;
    bool matches;
  };
  // Traced through the zero stripping: ":0443" becomes "443", then the https default and so empty;
  // ":08443" becomes "8443"; ":00" becomes "0", which differs from no port.
  const PortCase ports[] = {
      {"https://tamvo.example:443", "https://tamvo.example/", true},
      {"https://tamvo.example:443", "https://tamvo.example:443/", true},
      {"https://tamvo.example:443", "https://tamvo.example:8443/", false},
      {"https://tamvo.example:0443", "https://tamvo.example/", true},
      {"https://tamvo.example:000443", "https://tamvo.example:443/", true},
      {"https://tamvo.example:08443", "https://tamvo.example:8443/", true},
      {"https://tamvo.example:08443", "https://tamvo.example/", false},
      {"https://tamvo.example:0", "https://tamvo.example:0/", true},
      {"https://tamvo.example:00", "https://tamvo.example/", false},
  };
  for (const auto& c : ports) {
    auto compiled = UrlPattern::compile(c.origin);
    ASSERT_TRUE(compiled) << c.origin << ": " << compiled.error();
    EXPECT_EQ(compiled->matches(*split_url(c.url)), c.matches) << c.origin << " against " << c.url;
  }
}

TEST(UrlPattern, RefusesTextsItCannotCompile) {
  // Each text fails at one step: no "://", an empty host, a partial wildcard, a non-digit or
  // oversized port, a space, a colon in the path, an unclosed IPv6 bracket, or a scheme starting
  // with a digit.
  for (const char* text : {"", "tamvo.example", "https://", "https://:8443", "https://*.tamvo.example",
                           "https://tamvo.example:port", "https://tamvo.example:99999", "https://ta mvo.example",
                           "https://tamvo.example/:id", "https://[::1", "1https://tamvo.example"}) {
    auto pattern = UrlPattern::compile(text);
    EXPECT_FALSE(pattern) << text;
    if (!pattern) {
      // Every refusal message starts with the quoted-origin prefix built in compile.
      EXPECT_NE(pattern.error().find("is not a valid URL pattern"), std::string::npos) << pattern.error();
    }
  }
}

TEST(SplitUrl, Components) {
  auto url = split_url("HTTPS://Me:Pw@App.Tamvo.Example:443/a%20b?q=1#f");
  ASSERT_TRUE(url);
  // The user info keeps its case while scheme and host are lowered, the default port disappears,
  // and percent-escapes stay as written.
  EXPECT_EQ(*url, (UrlParts{"https", "Me", "Pw", "app.tamvo.example", "", "/a%20b", "q=1", "f"}));
  // A URL without a host still splits, with an empty hostname.
  auto blank = split_url("about:blank");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->protocol, "about");
  EXPECT_EQ(blank->hostname, "");
  EXPECT_EQ(split_url("https://h:8080/")->port, "8080");
  // Empty, relative and free-text inputs give no parts.
  EXPECT_FALSE(split_url(""));
  EXPECT_FALSE(split_url("/relative/path"));
  EXPECT_FALSE(split_url("not a url"));
}

}  // namespace
}  // namespace tamvo::acl
