/*
 * Checks that the argument-free build_permission_authority uses the compiled host settings: the
 * "printers" grants come as a local origin, then the public site over https, then the web app
 * origin.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "acl/authority.h"
#include "config/host_settings.h"

namespace tamvo::acl {
namespace {

TEST(BuildPermissionAuthority, UsesTheBuildsHostSettings) {
  const PermissionAuthority built = build_permission_authority();
  const auto& grants = built.allowed_commands.at("printers");
  // The size check comes first so that indexing grants[1] and grants[2] stays in range.
  ASSERT_EQ(grants.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grants[0].origin));
  EXPECT_EQ(std::get<RemoteOrigin>(grants[1].origin).text, "https://" + std::string(config::PUBLIC_SITE_DOMAIN));
  EXPECT_EQ(std::get<RemoteOrigin>(grants[2].origin).text, std::string(config::WEB_APP_ORIGIN));
}

}  // namespace
}  // namespace tamvo::acl
