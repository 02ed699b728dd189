#pragma once
// Host settings that the permission tests build the authority with.

#include "acl/authority.h"

namespace tamvo::acl::testing {

inline HostTexts test_hosts() {
  return HostTexts{
      .web_app_origin = "https://app.tamvo-cloud.example",
      .frontend_url = "https://app.tamvo-cloud.example/",
      .public_site_domain = "tamvo.example",
      .product_domain = "tamvo-cloud.example",
  };
}

}  // namespace tamvo::acl::testing
