#include "platform/print_run/navigation_hold.h"

#include <vector>

namespace tamvo::print {
namespace {

constexpr const char* kHoldKey = "tamvo-navigation-hold";

struct Held {
  int holds = 0;
  std::vector<WebKitPolicyDecision*> waiting;  // each with a reference of its own
};

// Connected after the shell's own handlers: it sees only navigations they let go, and a
// held one reaches no later handler (WebKit's own would let it go at once).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* held = static_cast<Held*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || held->holds == 0) return FALSE;
  held->waiting.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
  return TRUE;
}

Held& held_of(WebKitWebView* webview) {
  if (auto* held = static_cast<Held*>(g_object_get_data(G_OBJECT(webview), kHoldKey))) return *held;
  auto* held = new Held;
  // Only holds keep the web view while they live, so none waits when it goes.
  g_object_set_data_full(G_OBJECT(webview), kHoldKey, held, [](gpointer data) { delete static_cast<Held*>(data); });
  g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), held);
  return *held;
}

}  // namespace

NavigationHold::NavigationHold(WebKitWebView* webview) : webview_(WEBKIT_WEB_VIEW(g_object_ref(webview))) {
  ++held_of(webview_).holds;
}

NavigationHold::~NavigationHold() {
  Held& held = held_of(webview_);
  if (--held.holds == 0) {
    std::vector<WebKitPolicyDecision*> waiting;
    waiting.swap(held.waiting);
    // A decision that WebKit has since dropped (another navigation took its place) ignores this.
    for (WebKitPolicyDecision* decision : waiting) {
      webkit_policy_decision_use(decision);
      g_object_unref(decision);
    }
  }
  g_object_unref(webview_);
}

}  // namespace tamvo::print
