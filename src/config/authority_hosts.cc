/*
 * Builds the permission authority from the host settings compiled into this build, passing them as
 * texts to the overload that takes HostTexts.
 */
#include "acl/authority.h"
#include "config/host_settings.h"

namespace tamvo::acl {

PermissionAuthority build_permission_authority() {
  return build_permission_authority(HostTexts{
      .web_app_origin = std::string(config::WEB_APP_ORIGIN),
      .frontend_url = std::string(config::FRONTEND_URL),
      .public_site_domain = std::string(config::PUBLIC_SITE_DOMAIN),
      .product_domain = std::string(config::PRODUCT_DOMAIN),
  });
}

}  // namespace tamvo::acl
