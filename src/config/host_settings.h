#pragma once
// The hosts the program talks to, fixed when it is built.

#include <string_view>

#include "tamvo_generated/hosts.h"

namespace tamvo::config {

/// "https://" and the web application's host; no port, path or trailing "/".
inline constexpr std::string_view WEB_APP_ORIGIN = generated::WEB_APP_ORIGIN;
/// WEB_APP_ORIGIN followed by "/": the page of the window "main".
inline constexpr std::string_view FRONTEND_URL = generated::FRONTEND_URL;
/// WEB_APP_ORIGIN followed by "/downloads/update.json": the updater's only endpoint.
inline constexpr std::string_view UPDATE_MANIFEST_URL = generated::UPDATE_MANIFEST_URL;
/// The domain of the product's public site, without scheme.
inline constexpr std::string_view PUBLIC_SITE_DOMAIN = generated::PUBLIC_SITE_DOMAIN;
/// The product's domain, without scheme; the web application's host lies under it.
inline constexpr std::string_view PRODUCT_DOMAIN = generated::PRODUCT_DOMAIN;
/// The development server on the loopback host; the released program never loads it.
inline constexpr std::string_view DEV_SERVER_URL = generated::DEV_SERVER_URL;

/// Whether this build points at the test harness's hosts (never a release build).
inline constexpr bool kTestBuild = generated::TEST_BUILD;

}  // namespace tamvo::config
