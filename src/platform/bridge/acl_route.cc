#include "platform/bridge/acl_route.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "acl/decision.h"

namespace tamvo::bridge {
namespace {

// The origins of the last few calling addresses: a page calls from the same address
// over and over, and its origin depends on nothing but the address and the bridge's
// fixed facts. Short addresses only, so that it stays small.
class OriginCache {
 public:
  static constexpr std::size_t kEntries = 8;
  static constexpr std::size_t kMaxUrlBytes = 4096;

  std::shared_ptr<const acl::CallOrigin> origin(std::string_view url, const acl::BridgeFacts& facts) {
    if (url.size() > kMaxUrlBytes) return std::make_shared<const acl::CallOrigin>(acl::classify_call_origin(url, facts));
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == url) {
        // The latest first: it is looked at first next time.
        std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                    entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return entries_.front().second;
      }
    }
    auto origin = std::make_shared<const acl::CallOrigin>(acl::classify_call_origin(url, facts));
    if (entries_.size() == kEntries) entries_.pop_back();
    entries_.emplace(entries_.begin(), std::string(url), origin);
    return origin;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<const acl::CallOrigin>>> entries_;
};

}  // namespace

DecideFn make_acl_decision(const acl::PermissionAuthority* authority, std::string invocation_key,
                           std::string frontend_url, std::vector<std::string> registered_schemes) {
  // Without an authority nothing is allowed: an empty one that still checks
  // every call, so that the program's own commands are refused as well.
  static const acl::PermissionAuthority kNothingAllowed = [] {
    acl::PermissionAuthority empty{};
    empty.has_app_manifest = true;
    return empty;
  }();
  if (!authority) authority = &kNothingAllowed;
  return [authority, key = std::move(invocation_key), frontend = std::move(frontend_url),
          schemes = std::move(registered_schemes),
          origins = std::make_shared<OriginCache>()](const CallFacts& facts) -> Route {
    const acl::PageCall call{facts.command,        facts.window_label,  facts.webview_label,
                             facts.url,            facts.invocation_key, facts.opaque_origin};
    acl::BridgeFacts bridge;
    bridge.invocation_key = key;
    bridge.frontend_url = frontend;
    bridge.registered_schemes = schemes;
    bridge.hand_grants = false;  // the route is all that is handed on
    const auto origin = origins->origin(facts.url, bridge);
    acl::Decision decision = acl::decide_invocation(*authority, call, bridge, *origin);
    if (auto* drop = std::get_if<acl::Drop>(&decision)) return DropCall{std::move(drop->stderr_line)};
    if (auto* refuse = std::get_if<acl::Refuse>(&decision)) return RefuseCall{std::move(refuse->message)};
    if (auto* plugin = std::get_if<acl::ToPlugin>(&decision)) {
      return RouteToPlugin{std::move(plugin->plugin), std::move(plugin->command)};
    }
    return RouteToHandler{};
  };
}

}  // namespace tamvo::bridge
