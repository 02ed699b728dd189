#pragma once
// Test builds only: trust the test harness's certificate for the test hosts.
// A release build has no such code.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tamvo::gtk {

/// Trusts the test server certificate for every host it names.
void trust_test_certificate(WebKitWebContext* context);

/// Retries a load that failed on the test certificate for a host not named in advance.
void retry_on_test_certificate(WebKitWebView* view);

}  // namespace tamvo::gtk
