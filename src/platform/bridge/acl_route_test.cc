#include "platform/bridge/acl_route.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tamvo::bridge
