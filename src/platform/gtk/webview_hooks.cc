#include "platform/gtk/webview_hooks.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "core/main_loop.h"
#include "platform/gtk/popup_window.h"

namespace tamvo::gtk {
namespace {

struct Hooks {
  WebviewHooks hooks;
  // The address of a new-window request just granted, so that the web view's
  // request for the window itself is not asked a second time.
  std::optional<std::string> granted;
};

std::string request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

NewWindowResponse ask_new_window(Hooks& hooks, const std::string& uri) {
  auto url = parse_url(uri);
  if (!url || !hooks.hooks.new_window) return NewWindowResponse::Deny;
  NewWindowResponse response = NewWindowResponse::Deny;
  run_guarded([&] { response = hooks.hooks.new_window(*url); });
  return response;
}

bool ask_navigation(Hooks& hooks, const ParsedUrl& url) {
  bool allowed = false;
  run_guarded([&] { allowed = hooks.hooks.navigation(url); });
  return allowed;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          Hooks* hooks) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (!hooks->hooks.navigation) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // An address that cannot be read is refused without asking: the policy
    // cannot tell where it leads, and nothing is handed to the opener.
    auto url = parse_url(request_uri(action));
    if (url && ask_navigation(*hooks, *url)) return FALSE;  // proceeds as the web view decides
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = request_uri(action);
    hooks->granted.reset();
    if (ask_new_window(*hooks, uri) == NewWindowResponse::Allow) {
      hooks->granted = uri;
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, Hooks* hooks) {
  const std::string uri = request_uri(action);
  bool allowed = hooks->granted && *hooks->granted == uri;
  hooks->granted.reset();
  if (!allowed) allowed = ask_new_window(*hooks, uri) == NewWindowResponse::Allow;
  if (!allowed) return nullptr;
  WebKitWebView* popup = open_popup_webview(opener);
  if (hooks->hooks.popup_opened) run_guarded([&] { hooks->hooks.popup_opened(popup); });
  return GTK_WIDGET(popup);
}

void free_hooks(gpointer data, GClosure*) { delete static_cast<Hooks*>(data); }

}  // namespace

void install_webview_hooks(WebKitWebView* view, WebviewHooks hooks) {
  auto* data = new Hooks{std::move(hooks), std::nullopt};
  // One closure owns the hooks; the second handler borrows them.
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), data, free_hooks, GConnectFlags(0));
  g_signal_connect(view, "create", G_CALLBACK(on_create), data);
}

}  // namespace tamvo::gtk
