#pragma once
// The test certificate that only a test build trusts. Empty in a release build.

#include <string_view>

#include "tamvo_generated/hosts.h"

namespace tamvo::config {

/// The test CA's certificate (PEM); empty unless kTestBuild.
inline constexpr std::string_view TEST_TLS_CA_PEM = generated::TEST_TLS_CA_PEM;
/// The test server's certificate (PEM, no key); empty unless kTestBuild.
inline constexpr std::string_view TEST_TLS_SERVER_CERT_PEM = generated::TEST_TLS_SERVER_CERT_PEM;
/// The exact host names the server certificate covers (wildcards left out); empty unless kTestBuild.
inline constexpr auto TEST_TLS_HOSTS = generated::TEST_TLS_HOSTS;

}  // namespace tamvo::config
