/*
 * Checks the embedded test TLS material against the kind of build, chosen by kTestBuild; each test
 * skips itself in the other kind. A release build must carry none of it. A test build must carry
 * exactly the harness files. Its server certificate must verify against the test CA only for the
 * expected hosts, while the system trust store rejects it for an unknown CA.
 */
#include "config/test_tls.h"

#include <gio/gio.h>
#include <gtest/gtest.h>


#include "config/host_settings.h"
#include "config/read_file_test_util.h"

namespace tamvo::config {
namespace {

using testing::read_file;

// Parses PEM into a GLib certificate that the caller must unref; on failure it records a test
// failure with GLib's message and returns null.
GTlsCertificate* certificate(std::string_view pem) {
  GError* error = nullptr;
  // The std::string copy supplies the terminating NUL a string_view need not have, and -1 lets
  // GLib measure the text.
  GTlsCertificate* cert = g_tls_certificate_new_from_pem(std::string(pem).c_str(), -1, &error);
  if (!cert) {
    ADD_FAILURE() << error->message;
    g_clear_error(&error);
  }
  return cert;
}

TEST(TestTls, ReleaseBuildCarriesNoCertificate) {
  if (kTestBuild) GTEST_SKIP() << "a test build";
  EXPECT_TRUE(TEST_TLS_CA_PEM.empty());
  EXPECT_TRUE(TEST_TLS_SERVER_CERT_PEM.empty());
  EXPECT_TRUE(TEST_TLS_HOSTS.empty());
}

TEST(TestTls, EmbeddedCertificatesAreTheHarnessFiles) {
  if (!kTestBuild) GTEST_SKIP() << "a release build";
  const std::string dir = TAMVO_TEST_TLS_DIR;
  EXPECT_EQ(TEST_TLS_CA_PEM, read_file(dir + "/ca.pem"));
  EXPECT_EQ(TEST_TLS_SERVER_CERT_PEM, read_file(dir + "/server.pem"));
  // The embedded certificate must hold no key while the key file beside it does, so the private
  // half stays outside the program.
  EXPECT_EQ(TEST_TLS_SERVER_CERT_PEM.find("PRIVATE KEY"), std::string_view::npos);
  EXPECT_NE(read_file(dir + "/server.key").find("PRIVATE KEY"), std::string::npos);
  // Copied into a vector so the comparison does not depend on the generated constant's container
  // type.
  std::vector<std::string_view> hosts(TEST_TLS_HOSTS.begin(), TEST_TLS_HOSTS.end());
  EXPECT_EQ(hosts, (std::vector<std::string_view>{"web.morlo.test", "morlo.test", "tamvo.test"}));
}

TEST(TestTls, ServerCertificateIsTrustedForTheTestHostsOnly) {
  if (!kTestBuild) GTEST_SKIP() << "a release build";
  GTlsCertificate* ca = certificate(TEST_TLS_CA_PEM);
  GTlsCertificate* server = certificate(TEST_TLS_SERVER_CERT_PEM);
  ASSERT_TRUE(ca && server);
  struct Case {
    const char* host;
    bool trusted;
  };
  // Unlisted one-label subdomains are trusted through wildcards, which the host list leaves out; a
  // two-label subdomain, another domain and localhost are not.
  const Case cases[] = {
      {"web.morlo.test", true}, {"morlo.test", true},    {"other.morlo.test", true},
      {"tamvo.test", true},     {"www.tamvo.test", true}, {"web.morlo.app", false},
      {"a.b.morlo.test", false}, {"localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    GSocketConnectable* identity = g_network_address_new(c.host, 443);
    GTlsCertificateFlags flags = g_tls_certificate_verify(server, identity, ca);
    // An empty flag set means verification found no problem for that host.
    EXPECT_EQ(flags == 0, c.trusted) << "flags " << flags;
    g_object_unref(identity);
  }
  // The system's trust store does not know the test CA.
  GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
  ASSERT_TRUE(system);
  GSocketConnectable* identity = g_network_address_new("web.morlo.test", 443);
  // Only the unknown-CA bit is required below; other flags may be set as well.
  GTlsCertificateFlags flags = g_tls_database_verify_chain(system, server, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                                           identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr,
                                                           nullptr);
  EXPECT_TRUE(flags & G_TLS_CERTIFICATE_UNKNOWN_CA) << "flags " << flags;
  g_object_unref(identity);
  g_object_unref(system);
  g_object_unref(server);
  g_object_unref(ca);
}

}  // namespace
}  // namespace tamvo::config
