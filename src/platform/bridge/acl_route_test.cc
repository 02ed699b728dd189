/*
 * Tests the DecideFn built by make_acl_decision by feeding it CallFacts and checking which Route
 * variant comes back. Without an authority it must refuse. With an authority built from host
 * texts, it must carry the opaque-origin flag through to the decision. Across many addresses,
 * repeated over several rounds, it must match acl::decide_invocation called directly.
 */
#include "platform/bridge/acl_route.h"

#include <gtest/gtest.h>

#include "acl/authority.h"
#include "acl/decision.h"

namespace tamvo::bridge {
namespace {

// A bridge that was given no permission data refuses everything, the
// program's own commands from the web application's own page included.
TEST(AclRoute, WithoutAnAuthorityEveryCallIsRefused) {
  // A null authority is replaced by the empty one, which still checks each call, so even the
  // program's own commands with the right key are refused.
  const DecideFn decide = make_acl_decision(nullptr, "KEY", "https://web.example/", {});
  for (const char* command : {"printers", "print_page", "plugin:window|close"}) {
    const CallFacts facts{command, "main", "main", "https://web.example/", "KEY"};
    const Route route = decide(facts);
    ASSERT_TRUE(std::holds_alternative<RefuseCall>(route)) << command;
    EXPECT_EQ(std::get<RefuseCall>(route).message, std::string("Command ") + command + " not allowed by ACL");
  }
}

// The web process's word that the calling document's origin is opaque reaches the decision.
TEST(AclRoute, AnOpaqueOriginIsRefusedAtTheWebAppsAddress) {
  static const acl::PermissionAuthority authority = acl::build_permission_authority(
      acl::HostTexts{"https://web.example", "https://web.example/", "site.example", "example"});
  const DecideFn decide = make_acl_decision(&authority, "KEY", "https://web.example/", {});
  // The sixth field is the opaque-origin flag. With the same address and key, setting it turns a
  // call routed to the handler into a refusal.
  const CallFacts own{"printers", "main", "main", "https://web.example/", "KEY", false};
  EXPECT_TRUE(std::holds_alternative<RouteToHandler>(decide(own)));
  const CallFacts opaque{"printers", "main", "main", "https://web.example/", "KEY", true};
  const Route route = decide(opaque);
  ASSERT_TRUE(std::holds_alternative<RefuseCall>(route));
  EXPECT_EQ(std::get<RefuseCall>(route).message, "Command printers not allowed by ACL");
}

// Calls from many addresses, in turn and again, each long and short, are routed as the
// decision routes them one by one: what the route keeps of earlier addresses never mixes them.
TEST(AclRoute, AddressesInTurnAreEachDecidedAsThemselves) {
  static const acl::PermissionAuthority authority = acl::build_permission_authority(
      acl::HostTexts{"https://web.example", "https://web.example/", "site.example", "example"});
  const DecideFn decide = make_acl_decision(&authority, "KEY", "https://web.example/", {});
  std::vector<std::string> urls = {"https://web.example/", "https://other.example/", "tamvo://localhost/x.html",
                                   "https://web.example:8443/", "not a url"};
  // Twelve page addresses are more than the route's eight cached origins, so later rounds reach
  // addresses that were pushed out and must be classified again.
  for (int i = 0; i < 12; ++i) urls.push_back("https://web.example/page" + std::to_string(i));
  // These addresses are longer than the 4096-byte limit, so they are classified on each call and
  // never enter the cache.
  urls.push_back("https://web.example/?state=" + std::string(5000, 'x'));
  urls.push_back("https://other.example/?state=" + std::string(5000, 'x'));
  const char* commands[] = {"printers", "plugin:window|close", "plugin:window|maximize"};
  // Three rounds repeat each address after others have been seen, so a stale or mixed-up cached
  // origin would show up as a different route.
  for (int round = 0; round < 3; ++round) {
    for (const std::string& url : urls) {
      for (const char* command : commands) {
        SCOPED_TRACE(url.substr(0, 40) + " " + command);
        const CallFacts facts{command, "main", "main", url, "KEY"};
        const acl::PageCall call{command, "main", "main", url, "KEY"};
        const acl::Decision expected =
            acl::decide_invocation(authority, call, acl::BridgeFacts{"KEY", "https://web.example/"});
        const Route route = decide(facts);
        if (std::holds_alternative<acl::Refuse>(expected)) {
          ASSERT_TRUE(std::holds_alternative<RefuseCall>(route));
          EXPECT_EQ(std::get<RefuseCall>(route).message, std::get<acl::Refuse>(expected).message);
        } else if (const auto* plugin = std::get_if<acl::ToPlugin>(&expected)) {
          ASSERT_TRUE(std::holds_alternative<RouteToPlugin>(route));
          EXPECT_EQ(std::get<RouteToPlugin>(route).plugin, plugin->plugin);
          EXPECT_EQ(std::get<RouteToPlugin>(route).command, plugin->command);
        } else {
          // Any decision other than Refuse or ToPlugin must be ToHandler here; any other kind of
          // decision fails this assertion.
          ASSERT_TRUE(std::holds_alternative<acl::ToHandler>(expected));
          EXPECT_TRUE(std::holds_alternative<RouteToHandler>(route));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tamvo::bridge
