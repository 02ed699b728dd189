#pragma once
// The command bridge of the benchmarks that run a web view: the test hosts'
// permission data and the page API's core script.

#include <memory>
#include <string>

#include "acl/authority.h"
#include "platform/bridge/bridge.h"
#include "webview_bench.h"

namespace tamvo::bench {

/// A bridge for pages of https://web.morlo.test/; its permission data and page script are kept
/// for the process's life, as the bridge only refers to them.
inline std::unique_ptr<bridge::Bridge> make_bench_bridge() {
  static const acl::PermissionAuthority authority = acl::build_permission_authority(
      acl::HostTexts{"https://web.morlo.test", "https://web.morlo.test/", "tamvo.test", "morlo.test"});
  static const std::string core = read_file(std::string(TAMVO_PAGE_API_DIR) + "/core.js");
  bridge::BridgeConfig config;
  config.authority = &authority;
  config.frontend_url = "https://web.morlo.test/";
  config.page_scripts = {core};
  config.extension_dir = TAMVO_EXTENSION_DIR;
  return bridge::Bridge::create(std::move(config));
}

}  // namespace tamvo::bench
