/*
 * Keeps the attached web views by id, each with its identity and a DocumentContexts record of its
 * frames' documents. Every method takes the one mutex before touching the map, so calls from
 * different threads never overlap. begin, set_shows, end and end_all pass document lifecycle
 * events to the view's record, while alive, shows and caller read it. send_channel posts a message
 * to the page only while the document is alive. An unknown view makes begin succeed, queries
 * answer false and updates do nothing.
 */
#include "platform/bridge/view_registry.h"

#include "platform/bridge/messages.h"

namespace tamvo::bridge {

void ViewRegistry::add(WebKitWebView* view, WebviewIdentity identity) {
  // The id is read before `identity` is moved into the entry below.
  const std::uint64_t id = identity.id;
  std::lock_guard lock(mutex_);
  // Assigning replaces any entry with the same id, so re-adding a view starts it with an empty
  // document record.
  views_[id] = AttachedView{view, std::move(identity), {}};
}

void ViewRegistry::remove(std::uint64_t webview_id) {
  std::lock_guard lock(mutex_);
  views_.erase(webview_id);
}

bool ViewRegistry::end_all(std::uint64_t webview_id) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_id);
  if (it == views_.end()) return false;
  it->second.documents.end_all();
  return true;
}

bool ViewRegistry::begin(std::uint64_t webview_id, std::uint64_t context_id) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_id);
  // An unknown view answers true, so begin fails only when the view's own record refuses the
  // context.
  return it == views_.end() || it->second.documents.begin(context_id);
}

void ViewRegistry::set_shows(std::uint64_t webview_id, std::uint64_t context_id, bool shows) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_id);
  if (it != views_.end()) it->second.documents.set_shows(context_id, shows);
}

void ViewRegistry::end(std::uint64_t webview_id, std::uint64_t context_id) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_id);
  if (it != views_.end()) it->second.documents.end(context_id);
}

bool ViewRegistry::ask(std::uint64_t webview_id, std::uint64_t context_id,
                       bool (DocumentContexts::*query)(std::uint64_t) const) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_id);
  // Short-circuits, so an unknown view answers false without running the query; the member pointer
  // picks alive or shows, run under the lock.
  return it != views_.end() && (it->second.documents.*query)(context_id);
}

bool ViewRegistry::alive(std::uint64_t webview_id, std::uint64_t context_id) {
  return ask(webview_id, context_id, &DocumentContexts::alive);
}

bool ViewRegistry::shows(std::uint64_t webview_id, std::uint64_t context_id) {
  return ask(webview_id, context_id, &DocumentContexts::shows);
}

std::variant<CallingWebview, const char*> ViewRegistry::caller(std::uint64_t webview_id, std::uint64_t context_id) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_id);
  // An unknown view is refused before any document is looked up.
  if (it == views_.end()) return kViewDetached;
  // Every document is reported live before it can call; one that is not is gone. One kept
  // asleep in the back/forward cache is not what its window shows: none of its calls is
  // served (it calls again once it shows).
  if (!it->second.documents.shows(context_id)) {
    // Both texts come back as the const char* alternative, so the caller tells a refusal from a
    // CallingWebview by the variant's held type.
    return it->second.documents.alive(context_id) ? wire::kDocumentHiddenText : wire::kDocumentGoneText;
  }
  const WebviewIdentity& who = it->second.identity;
  return CallingWebview{who.id, who.label, who.window_label, who.is_page_window};
}

void ViewRegistry::send_channel(std::uint64_t webview_id, std::uint64_t context_id, std::uint64_t channel,
                                std::uint64_t index, bool must_fetch, const std::string& json) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_id);
  // A detached view or a document no longer alive drops the message without notice.
  if (it == views_.end() || !it->second.documents.alive(context_id)) return;
  GVariant* params = g_variant_new(wire::kChannelType, context_id, channel, index, must_fetch, json.c_str());
  // No cancellable or reply callback is given, so nothing reports whether the page received it.
  webkit_web_view_send_message_to_page(it->second.view, webkit_user_message_new(wire::kChannelMessage, params),
                                       nullptr, nullptr, nullptr);
}

}  // namespace tamvo::bridge
