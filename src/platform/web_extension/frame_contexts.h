#pragma once
// The script contexts of the frames in this web process that carry the
// bridge's native hook, each under an id that is unique across processes.
// Web-process main thread only.

#include <cstdint>
#include <map>
#include <vector>

#include <webkit2/webkit-web-extension.h>

namespace tamvo::web_extension {

struct FrameContext {
  std::uint64_t id = 0;
  std::uint64_t page_id = 0;
  std::uint64_t frame_id = 0;
  GWeakRef frame;              // the frame, while it exists
  JSCContext* js = nullptr;    // the context of the frame's document (held)
  JSCValue* receiver = nullptr;  // the page's channel receiver, once registered (held)
  // Read by the first call of the context: the window in the extension's own world (held), and
  // whether the document's origin is opaque (fixed for the document's life: the sandbox flags
  // are set when it is made, and a window is only kept for a document of the same origin).
  JSCValue* reader_window = nullptr;
  bool opaque_origin = true;
};

class FrameContexts {
 public:
  FrameContexts() = default;
  FrameContexts(const FrameContexts&) = delete;
  FrameContexts& operator=(const FrameContexts&) = delete;
  ~FrameContexts();

  /// Records the new context of `frame`; returns the id of the context it replaces, or 0.
  std::uint64_t replace(WebKitWebPage* page, WebKitFrame* frame, JSCContext* js, std::uint64_t* new_id);
  /// The context of that id, or null.
  FrameContext* find(std::uint64_t id);
  /// Forgets the frame's context; returns its id, or 0.
  std::uint64_t forget_frame(std::uint64_t frame_id);
  /// The context's frame when that frame still shows the document of the context (a new reference), else null.
  WebKitFrame* current_frame(FrameContext& context);

 private:
  std::uint64_t next_id();
  void release(FrameContext& context);

  std::map<std::uint64_t, FrameContext> contexts_;  // by context id
  std::map<std::uint64_t, std::uint64_t> by_frame_; // frame id to context id
  std::uint32_t counter_ = 0;
};

}  // namespace tamvo::web_extension
