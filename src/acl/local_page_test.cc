/*
 * Checks is_local_page against a table of URL and frontend pairs, each with either an empty
 * registered-scheme list or one registered scheme, and names the failing pair.
 */
#include "acl/local_page.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamvo::acl {
namespace {

TEST(IsLocalPage, ThreeRules) {
  const std::vector<std::string> none;
  const std::vector<std::string> registered = {"Asset"};
  struct Case {
    const char* url;
    const char* frontend;
    bool with_scheme;  // the web views have the scheme "asset" registered
    bool local;
  };
  // The rows cover each rule's accepting case and its near misses. An upper-case app URL still
  // matches because split_url lowers scheme and host. User info, path, query and fragment are
  // ignored, and an explicit :443 on either side equals no port. Another port, scheme or subdomain
  // fails.
  const Case cases[] = {
      // The platform's own scheme, on localhost only.
      {"tamvo://localhost/index.html", "https://app.tamvo-cloud.example/", false, true},
      {"TAMVO://LOCALHOST/", "https://app.tamvo-cloud.example/", false, true},
      {"tamvo://other/", "https://app.tamvo-cloud.example/", false, false},
      {"http://localhost/", "https://app.tamvo-cloud.example/", false, false},
      // Scheme, host and port of the frontend URL; nothing else matters.
      {"https://app.tamvo-cloud.example/", "https://app.tamvo-cloud.example/", false, true},
      {"https://app.tamvo-cloud.example/print/queue?x=1#y", "https://app.tamvo-cloud.example/", false, true},
      {"https://someone:pw@app.tamvo-cloud.example/", "https://app.tamvo-cloud.example/", false, true},
      {"https://app.tamvo-cloud.example:443/", "https://app.tamvo-cloud.example/", false, true},
      {"https://app.tamvo-cloud.example/", "https://app.tamvo-cloud.example:443/", false, true},
      {"https://app.tamvo-cloud.example:8443/", "https://app.tamvo-cloud.example/", false, false},
      {"https://app.tamvo-cloud.example:8443/", "https://app.tamvo-cloud.example:8443/", false, true},
      {"http://app.tamvo-cloud.example/", "https://app.tamvo-cloud.example/", false, false},
      {"https://x.app.tamvo-cloud.example/", "https://app.tamvo-cloud.example/", false, false},
      {"https://tamvo.example/", "https://app.tamvo-cloud.example/", false, false},
      // Registered custom schemes, none in this program.
      {"asset://anything/", "https://app.tamvo-cloud.example/", true, true},
      {"asset://anything/", "https://app.tamvo-cloud.example/", false, false},
      // Pages that are nobody's.
      {"about:blank", "https://app.tamvo-cloud.example/", false, false},
      {"", "https://app.tamvo-cloud.example/", false, false},
      {"garbage", "https://app.tamvo-cloud.example/", false, false},
      {"about:blank", "about:blank", false, false},
  };
  for (const auto& c : cases) {
    // The message names the URL and the frontend, so a failing row can be found in the table.
    EXPECT_EQ(is_local_page(c.url, c.frontend, APP_SCHEME, c.with_scheme ? registered : none), c.local)
        << c.url << " against " << c.frontend;
  }
}

}  // namespace
}  // namespace tamvo::acl
