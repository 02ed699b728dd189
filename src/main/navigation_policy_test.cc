/*
 * Table-driven tests of the navigation policy against fixed test domains, with a recording opener
 * that keeps every URL the policy hands out. Most cases go through parse_url, so they also cover
 * how the parser normalises hosts, percent signs and ports. made() builds a ParsedUrl directly, so
 * host bytes reach the policy without the parser's lower-casing. Each case checks the decision and
 * that a refusal reaches the opener exactly once with the same text. The last test uses the
 * build's own configuration instead of the test domains.
 */
#include "main/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/host_settings.h"
#include "main/system_opener.h"

namespace tamvo::shell {
namespace {

// Test domains that do not depend on the build's configuration.
const OwnDomains kOwn{"tamvo.app", "morlo.app"};

// Records what the policy hands out.
struct RecordingOpener {
  std::vector<ParsedUrl> calls;
  // The lambda captures this, so the recorder must outlive every call made through the returned
  // function; each test keeps both inside one loop iteration.
  ExternalOpener fn() {
    return [this](const ParsedUrl& url) { calls.push_back(url); };
  }
};

// A parse failure is reported as a test failure, but a default ParsedUrl is still returned so that
// the remaining cases run.
ParsedUrl parsed(const std::string& text) {
  auto url = parse_url(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(ParsedUrl{});
}

// The text is rebuilt from scheme and host only so that a refusal hands out something comparable;
// no path or query is kept.
ParsedUrl made(std::string scheme, bool has_host, std::string host) {
  ParsedUrl url;
  url.scheme = std::move(scheme);
  url.has_host = has_host;
  url.host = std::move(host);
  url.text = url.scheme + "://" + url.host + "/";
  return url;
}

// `reaches_system`: a refused address that the opener passes on to the system
// (its scheme is one of the four); every other refused address is dropped.
struct NavigationCase {
  const char* url;
  bool allowed;
  // Whether is_handed_out_scheme accepts the refused URL's scheme; it is not checked for allowed
  // cases.
  bool reaches_system;
};

TEST(AllowNavigation, DecidesEachAddress) {
  const NavigationCase cases[] = {
      // About pages, the page itself and any frame in it.
      {"about:blank", true, false},
      {"about:srcdoc", true, false},
      // Own sites: the domains and their subdomains at any depth, https only.
      {"https://tamvo.app/", true, false},
      {"https://morlo.app/pricing", true, false},
      {"https://web.morlo.app/", true, false},
      {"https://a.b.c.tamvo.app/x?y=1#z", true, false},
      {"https://web.morlo.app:8443/", true, false},
      {"https://WEB.Morlo.APP/", true, false},
      {"http://tamvo.app/", false, true},
      {"http://web.morlo.app/", false, true},
      {"wss://web.morlo.app/", false, false},
      // Lookalikes: the domain's text without a "." before it, or as a prefix.
      {"https://eviltamvo.app/", false, true},
      {"https://xmorlo.app/", false, true},
      {"https://tamvo.app.evil.example/", false, true},
      {"https://morlo.app./", false, true},
      {"https://app/", false, true},
      {"https://example.com/", false, true},
      {"https://[::1]/", false, true},
      {"https://127.0.0.1/", false, true},
      // Mail and telephone addresses go to the system.
      {"mailto:someone@example.com", false, true},
      {"tel:+15551234567", false, true},
      // Other schemes are dropped.
      {"data:text/html,hello", false, false},
      {"blob:https://web.morlo.app/1b2c3d", false, false},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"ftp://example.com/", false, false},
      {"morlo://open/thing", false, false},
      {"HTTPS-x://tamvo.app/", false, false},
      // A "%" that starts no escape, as the web view keeps it: read like any other address.
      {"https://web.morlo.app/#done-50%", true, false},
      {"https://web.morlo.app/orders?q=100%", true, false},
      {"https://tamvo.app/a%zz", true, false},
      {"https://foreign.example/?q=100%", false, true},
      {"https://foreign.example/a%zz", false, true},
      {"http://web.morlo.app/?q=100%", false, true},
      {"mailto:a@b.example?subject=50%", false, true},
      {"tel:+1555%", false, true},
      {"data:text/html,<b>100%</b>", false, false},
      {"https://signin.quelto.com/?next=100%", true, false},
      {"https://web.morlo.app;.evil.example/", false, true},
      // The identity provider's fixed sign-in hosts, https only, exactly.
      {"https://signin.quelto.com/login", true, false},
      {"https://auth.quelto.com/", true, false},
      {"http://signin.quelto.com/", false, true},
      {"https://x.signin.quelto.com/", false, true},
      {"https://signin.quelto.co/", false, true},
      // Account and web hosts: prefix, then a country-style domain.
      {"https://account.quelto.com/", true, false},
      {"https://account.quelto.de/", true, false},
      {"https://account.quelto.co/", true, false},
      {"https://account.quelto.com.br/", true, false},
      {"https://account.quelto.co.uk/", true, false},
      {"https://www.quelto.com/", true, false},
      {"https://www.quelto.jp/", true, false},
      {"https://www.quelto.com.au/", true, false},
      {"https://www.quelto.co.jp/", true, false},
      {"http://account.quelto.com/", false, true},
      {"https://account.quelto.net/", false, true},
      {"https://account.quelto.c/", false, true},
      {"https://account.quelto.comm/", false, true},
      {"https://account.quelto.org.uk/", false, true},
      {"https://account.quelto.co.ukk/", false, true},
      {"https://account.quelto.co.u/", false, true},
      {"https://account.quelto.com.br.x/", false, true},
      {"https://account.quelto.co.uk.evil.example/", false, true},
      {"https://account.quelto.de.evil.example/", false, true},
      {"https://account.quelto.com./", false, true},
      {"https://account.quelto.co..uk/", false, true},
      {"https://account.quelto..uk/", false, true},
      {"https://www.quelto.co/", true, false},
      {"https://account.quelto./", false, true},
      {"https://account.quelto/", false, true},
      {"https://www.quelto./", false, true},
      {"https://www.quelto.de./", false, true},
      {"https://www.quelto.xyz/", false, true},
      {"https://xaccount.quelto.com/", false, true},
      {"https://www.account.quelto.com/", false, true},
      {"https://quelto.com/", false, true},
  };
  // A fresh recorder per case keeps call counts from carrying over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const ParsedUrl url = parsed(c.url);
    RecordingOpener opener;
    EXPECT_EQ(allow_navigation(url, kOwn, opener.fn()), c.allowed);
    // Every refusal hands the address on, exactly once; an allowed one is not.
    ASSERT_EQ(opener.calls.size(), c.allowed ? 0u : 1u);
    if (!c.allowed) {
      EXPECT_EQ(opener.calls[0].text, url.text);
      // Refusal and hand-out are separate decisions: a data or file URL is refused and still
      // handed to the opener, and only the scheme test says whether it would go further.
      EXPECT_EQ(is_handed_out_scheme(opener.calls[0].scheme), c.reaches_system);
    }
  }
}

TEST(AllowNavigation, ComparesHostBytesWithoutCaseFolding) {
  // The parser lower-cases domain names; the policy itself folds nothing.
  struct Case {
    ParsedUrl url;
    bool allowed;
  };
  // The account host ending "DE" is allowed because only the length of the final label is
  // measured. The one ending "COM" fails because it is compared with "com" byte for byte. The
  // scheme "About" fails the exact "about" test, then fails the https test, and is refused.
  const Case cases[] = {
      {made("https", true, "web.morlo.app"), true},
      {made("https", true, "WEB.MORLO.APP"), false},
      {made("https", true, "Signin.quelto.com"), false},
      {made("https", true, "account.quelto.DE"), true},  // the rest is only measured
      {made("https", true, "account.quelto.COM"), false},
      {made("HTTPS", true, "web.morlo.app"), false},
      {made("https", false, ""), false},
      {made("About", false, ""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.scheme + " " + c.url.host);
    RecordingOpener opener;
    EXPECT_EQ(allow_navigation(c.url, kOwn, opener.fn()), c.allowed);
    EXPECT_EQ(opener.calls.size(), c.allowed ? 0u : 1u);
  }
}

// The policy keeps no memory of earlier refusals, so each call hands the URL out again.
TEST(AllowNavigation, SameRefusedAddressTwiceIsHandedOutTwice) {
  const ParsedUrl url = parsed("https://example.com/page");
  RecordingOpener opener;
  EXPECT_FALSE(allow_navigation(url, kOwn, opener.fn()));
  EXPECT_FALSE(allow_navigation(url, kOwn, opener.fn()));
  ASSERT_EQ(opener.calls.size(), 2u);
  EXPECT_EQ(opener.calls[0].text, url.text);
  EXPECT_EQ(opener.calls[1].text, url.text);
}

// An empty product domain matches no host, not even an empty one.
TEST(IsOwnSite, EmptyDomainNamesNothing) {
  const OwnDomains only_public{"tamvo.app", ""};
  EXPECT_TRUE(is_own_site(parsed("https://tamvo.app/"), only_public));
  EXPECT_FALSE(is_own_site(made("https", true, ""), only_public));
  EXPECT_FALSE(is_own_site(parsed("https://morlo.app/"), only_public));
}

TEST(DecideNewWindow, AllowsOwnSitesOnly) {
  struct Case {
    const char* url;
    NewWindowDecision decision;
  };
  // Each refusal here is also expected to hand the URL to the opener exactly once.
  const Case cases[] = {
      {"https://web.morlo.app/report/7", NewWindowDecision::Allow},
      {"https://help.tamvo.app/", NewWindowDecision::Allow},
      {"https://tamvo.app/", NewWindowDecision::Allow},
      {"http://tamvo.app/", NewWindowDecision::Deny},
      {"https://example.com/", NewWindowDecision::Deny},
      {"https://eviltamvo.app/", NewWindowDecision::Deny},
      // Allowed in the window, but never in a new one.
      {"https://signin.quelto.com/", NewWindowDecision::Deny},
      {"https://account.quelto.de/", NewWindowDecision::Deny},
      {"about:blank", NewWindowDecision::Deny},
      {"mailto:a@example.com", NewWindowDecision::Deny},
      {"data:text/plain,x", NewWindowDecision::Deny},
      {"https://web.morlo.app/report?q=100%", NewWindowDecision::Allow},
      {"https://foreign.example/a%zz", NewWindowDecision::Deny},
      {"mailto:a@b.example?subject=50%", NewWindowDecision::Deny},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const ParsedUrl url = parsed(c.url);
    RecordingOpener opener;
    EXPECT_EQ(decide_new_window(url, kOwn, opener.fn()), c.decision);
    ASSERT_EQ(opener.calls.size(), c.decision == NewWindowDecision::Allow ? 0u : 1u);
    if (c.decision == NewWindowDecision::Deny) {
      EXPECT_EQ(opener.calls[0].text, url.text);
    }
  }
}

// Holds only while the configured start URL is an https URL under one of the build's domains.
TEST(BuildPolicy, StartPageIsAnOwnSite) {
  const ParsedUrl start = parsed(std::string(config::FRONTEND_URL));
  EXPECT_TRUE(is_own_site(start));
  EXPECT_TRUE(allow_navigation(start));
  EXPECT_EQ(decide_new_window(start), NewWindowDecision::Allow);
  const OwnDomains own = build_own_domains();
  EXPECT_EQ(own.public_site_domain, config::PUBLIC_SITE_DOMAIN);
  EXPECT_EQ(own.product_domain, config::PRODUCT_DOMAIN);
  EXPECT_TRUE(is_own_site(parsed("https://" + std::string(config::PUBLIC_SITE_DOMAIN) + "/")));
  // Refused, and dropped by the opener without reaching the desktop.
  EXPECT_FALSE(allow_navigation(parsed("data:text/plain,x")));
  EXPECT_EQ(decide_new_window(parsed("file:///tmp/x")), NewWindowDecision::Deny);
}

}  // namespace
}  // namespace tamvo::shell
