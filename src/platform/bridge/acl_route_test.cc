#include "platform/bridge/acl_route.h"

#include <gtest/gtest.h>

#include "acl/authority.h"

namespace tamvo::bridge {
namespace {

// A bridge that was given no permission data refuses everything, the
// program's own commands from the web application's own page included.
TEST(AclRoute, WithoutAnAuthorityEveryCallIsRefused) {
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
  const CallFacts own{"printers", "main", "main", "https://web.example/", "KEY", false};
  EXPECT_TRUE(std::holds_alternative<RouteToHandler>(decide(own)));
  const CallFacts opaque{"printers", "main", "main", "https://web.example/", "KEY", true};
  const Route route = decide(opaque);
  ASSERT_TRUE(std::holds_alternative<RefuseCall>(route));
  EXPECT_EQ(std::get<RefuseCall>(route).message, "Command printers not allowed by ACL");
}

}  // namespace
}  // namespace tamvo::bridge
