#pragma once
// The web views attached to the bridge, each with who it is and the live
// documents of its frames. Any thread: each call holds the registry's lock.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "core/invocation.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/document_contexts.h"

namespace tamvo::bridge {

class ViewRegistry {
 public:
  void add(WebKitWebView* view, WebviewIdentity identity);
  void remove(std::uint64_t webview_id);
  /// The view's web process ended: every document it had is gone. False when the view is not here.
  bool end_all(std::uint64_t webview_id);

  /// A document of the view begins; false when the view holds as many as it can (the view
  /// not being here is no fault).
  bool begin(std::uint64_t webview_id, std::uint64_t context_id);
  void set_shows(std::uint64_t webview_id, std::uint64_t context_id, bool shows);
  void end(std::uint64_t webview_id, std::uint64_t context_id);

  bool alive(std::uint64_t webview_id, std::uint64_t context_id);
  /// Whether the document shows in its frame: live, and not asleep in the back/forward cache.
  bool shows(std::uint64_t webview_id, std::uint64_t context_id);

  /// Who calls from a document of the view, or why its call is refused: the view is detached,
  /// the document is gone or it sleeps.
  std::variant<CallingWebview, const char*> caller(std::uint64_t webview_id, std::uint64_t context_id);

  /// Sends one channel message to a live document of the view. Main thread.
  void send_channel(std::uint64_t webview_id, std::uint64_t context_id, std::uint64_t channel, std::uint64_t index,
                    bool must_fetch, const std::string& json);

 private:
  struct AttachedView {
    WebKitWebView* view = nullptr;
    WebviewIdentity identity;
    DocumentContexts documents;  // the live documents of the view's frames
  };

  // Asks the view's record of documents `query` (alive or shows) about one of them.
  bool ask(std::uint64_t webview_id, std::uint64_t context_id, bool (DocumentContexts::*query)(std::uint64_t) const);

  std::mutex mutex_;
  std::map<std::uint64_t, AttachedView> views_;
};

/// The answer to a call of a web view that is no longer attached.
inline constexpr const char* kViewDetached = "the calling web view is no longer attached to the program";

}  // namespace tamvo::bridge
