#pragma once
// Delivers the program's channel messages to the receiver that the page API of
// a document registers. Web-process main thread only.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>

#include "platform/web_extension/frame_contexts.h"

namespace tamvo::web_extension {

/// The hook receive(fn) of a window: the page's channel receiver; only the first one counts.
JSCValue* receive_function(JSCContext* js, std::uint64_t window_id);

/// Hands a channel message to the document's receiver.
void deliver_channel(FrameContext& context, std::uint64_t channel, std::uint64_t index, bool must_fetch,
                     const char* json);

/// A channel message from the program for one of the contexts of `page`: delivered, kept for
/// a sleeping document, or dropped when it is for no receiver of this page.
void channel_message(WebKitWebPage* page, WebKitUserMessage* message);

}  // namespace tamvo::web_extension
