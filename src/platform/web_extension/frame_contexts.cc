#include "platform/web_extension/frame_contexts.h"

#include <unistd.h>

namespace tamvo::web_extension {

FrameContexts::~FrameContexts() {
  for (auto& [id, context] : contexts_) release(context);
}

std::uint64_t FrameContexts::next_id() {
  // The process id keeps ids apart when WebKit moves a page to a new web process.
  return (static_cast<std::uint64_t>(getpid()) << 32) | ++counter_;
}

void FrameContexts::release(FrameContext& context) {
  g_weak_ref_clear(&context.frame);
  if (context.receiver) g_object_unref(context.receiver);
  if (context.reader_window) g_object_unref(context.reader_window);
  context.reader_window = nullptr;
  if (context.js) g_object_unref(context.js);
  context.receiver = nullptr;
  context.js = nullptr;
}

std::uint64_t FrameContexts::replace(WebKitWebPage* page, WebKitFrame* frame, JSCContext* js,
                                     std::uint64_t* new_id) {
  const std::uint64_t frame_id = webkit_frame_get_id(frame);
  const std::uint64_t old = forget_frame(frame_id);
  const std::uint64_t id = next_id();
  FrameContext& context = contexts_[id];
  context.id = id;
  context.page_id = webkit_web_page_get_id(page);
  context.frame_id = frame_id;
  g_weak_ref_init(&context.frame, frame);
  context.js = JSC_CONTEXT(g_object_ref(js));
  by_frame_[frame_id] = id;
  *new_id = id;
  return old;
}

FrameContext* FrameContexts::find(std::uint64_t id) {
  auto it = contexts_.find(id);
  return it == contexts_.end() ? nullptr : &it->second;
}

std::uint64_t FrameContexts::forget_frame(std::uint64_t frame_id) {
  auto it = by_frame_.find(frame_id);
  if (it == by_frame_.end()) return 0;
  const std::uint64_t id = it->second;
  by_frame_.erase(it);
  auto ctx = contexts_.find(id);
  if (ctx != contexts_.end()) {
    release(ctx->second);
    contexts_.erase(ctx);
  }
  return id;
}

WebKitFrame* FrameContexts::current_frame(FrameContext& context) {
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&context.frame));
  if (!frame) return nullptr;
  JSCContext* now = webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
  const bool same = now == context.js;
  if (now) g_object_unref(now);
  if (!same) {
    g_object_unref(frame);
    return nullptr;
  }
  return frame;
}

}  // namespace tamvo::web_extension
