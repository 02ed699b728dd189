#pragma once
// Follows the life of the documents that carry the page API: their sleep in
// the back/forward cache and their wake, and the end of their frames; the
// program is told of each. Web-process main thread only.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>

namespace tamvo::web_extension {

/// Follows the pagehide and pageshow of the window of `frame` known by `window_id`.
void follow_document_life(WebKitFrame* frame, std::uint64_t window_id);

/// Follows the end of `frame` of `page`: its contexts are gone then.
void follow_frame_end(WebKitWebPage* page, WebKitFrame* frame);

}  // namespace tamvo::web_extension
