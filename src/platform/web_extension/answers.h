#pragma once
// Delivers the program's answers to the page's answer callbacks: at once, when
// the answer comes, or (through the frame contexts) when a sleeping document
// shows again. Web-process main thread only.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>

namespace tamvo::web_extension {

/// Rejects a call at once with `reason`.
void reject_now(JSCValue* done, const std::string& reason);
/// Rejects a call of a document that no longer shows in its frame, at once.
void reject_gone(JSCValue* done);
/// Rejects a call of a document that is kept but does not show (asleep in the back/forward cache), at once.
void reject_hidden(JSCValue* done);

/// Gives the page's answer callback the program's answer: ok and the JSON text, or the error text.
void deliver_answer(JSCContext* js, JSCValue* done, bool ok, const std::string& body);

/// Sends a call message (floating `params`) to the view of `page`; its answer goes to `done`
/// when the context still shows then, waits with it while it sleeps, and rejects the call when
/// it has left its frame.
void send_call(WebKitWebPage* page, GVariant* params, std::uint64_t context_id, JSCValue* done);

}  // namespace tamvo::web_extension
