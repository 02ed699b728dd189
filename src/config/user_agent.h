#pragma once
// The user-agent text of the program's web views.

#include <string_view>

#include "tamvo_generated/hosts.h"

namespace tamvo::config {

/// A Safari user agent, the product token "MorloDesktop/0.6.0" and "(+WEB_APP_ORIGIN)".
inline constexpr std::string_view USER_AGENT = generated::USER_AGENT;

}  // namespace tamvo::config
