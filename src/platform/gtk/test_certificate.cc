/*
 * Supports TLS in test builds. The server certificate from the build configuration is parsed once.
 * It is trusted for each configured test host on a web context. A view's TLS failure on that same
 * certificate is retried after trusting it for the failing URI's host. Any other certificate fails
 * as usual.
 */
#include "platform/gtk/test_certificate.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "config/test_tls.h"

namespace tamvo::gtk {
namespace {

GTlsCertificate* test_certificate() {
  // Parsed on first use and kept for the life of the process. The result is null when the PEM does
  // not parse, which makes both public functions do nothing.
  static GTlsCertificate* certificate = [] {
    const std::string pem(config::TEST_TLS_SERVER_CERT_PEM);
    return g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), nullptr);
  }();
  return certificate;
}

// Returns TRUE, meaning the failure is handled, only when the presented certificate is the test
// one and the URI has a host. In that case the host is allowed before the URI is reloaded.
gboolean on_tls_error(WebKitWebView* view, const char* failing_uri, GTlsCertificate* certificate,
                      GTlsCertificateFlags, gpointer) {
  GTlsCertificate* ours = test_certificate();
  if (!ours || !certificate || !g_tls_certificate_is_same(ours, certificate)) return FALSE;
  GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
  if (!uri) return FALSE;
  const char* host = g_uri_get_host(uri);
  if (host) {
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), ours, host);
    webkit_web_view_load_uri(view, failing_uri);
  }
  g_uri_unref(uri);
  return host != nullptr;
}

}  // namespace

void trust_test_certificate(WebKitWebContext* context) {
  GTlsCertificate* certificate = test_certificate();
  if (!certificate) return;
  for (const auto& host : config::TEST_TLS_HOSTS) {
    const std::string name(host);
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, name.c_str());
  }
}

void retry_on_test_certificate(WebKitWebView* view) {
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), nullptr);
}

}  // namespace tamvo::gtk
