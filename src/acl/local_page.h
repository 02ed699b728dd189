#pragma once
// Which page URLs count as the application's own local pages.

#include <span>
#include <string>
#include <string_view>

namespace tamvo::acl {

/// The platform's own URL scheme for the application's pages, and its host.
inline constexpr std::string_view APP_SCHEME = "tamvo";
inline constexpr std::string_view APP_SCHEME_HOST = "localhost";

/// True for APP_SCHEME://localhost, for the scheme, host and port of
/// `frontend_url` (a default port counts as none), and for a registered scheme.
bool is_local_page(std::string_view url, std::string_view frontend_url, std::string_view app_scheme,
                   std::span<const std::string> registered_schemes);

}  // namespace tamvo::acl
