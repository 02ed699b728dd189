/*
 * Keeps each frame's script contexts in one map by id, with by_frame_ for the context a frame
 * shows and by_window_ for the context a window's hooks reach. replace runs for each new window;
 * sleep and wake move a context into and out of the back/forward cache through SleepingPages, and
 * hold queues deliveries while it sleeps. forget is the only path that erases a context, and it
 * releases everything the context holds.
 */
#include "platform/web_extension/frame_contexts.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace tamvo::web_extension {

void release_delivery(HeldDelivery& delivery) {
  if (delivery.done) g_object_unref(delivery.done);
  delivery.done = nullptr;
}

FrameContexts::~FrameContexts() {
  for (auto& [id, context] : contexts_) release(context);
}

// Example: in process 4242 the fifth context gets 4242 * 2^32 + 5.
std::uint64_t FrameContexts::next_id() {
  // The process id keeps ids apart when WebKit moves a page to a new web process.
  return (static_cast<std::uint64_t>(getpid()) << 32) | ++counter_;
}

// The pointers are nulled after each unref, so a context whose js and receiver were moved out by
// replace releases nothing twice.
void FrameContexts::release(FrameContext& context) {
  g_weak_ref_clear(&context.frame);
  for (HeldDelivery& delivery : context.held) release_delivery(delivery);
  context.held.clear();
  if (context.receiver) g_object_unref(context.receiver);
  if (context.reader_window) g_object_unref(context.reader_window);
  context.reader_window = nullptr;
  if (context.js) g_object_unref(context.js);
  context.receiver = nullptr;
  context.js = nullptr;
}

std::uint64_t FrameContexts::replace(WebKitWebPage* page, WebKitFrame* frame, JSCContext* js,
                                     std::uint64_t* new_id, bool* kept_window) {
  const std::uint64_t frame_id = webkit_frame_get_id(frame);
  const std::uint64_t id = next_id();
  *new_id = id;
  *kept_window = false;
  std::uint64_t old = 0;
  if (auto it = by_frame_.find(frame_id); it != by_frame_.end()) {
    old = it->second;
    by_frame_.erase(it);
    FrameContext* previous = find(old);
    // An asleep previous context stays in the map and in the cache; only its frame link is
    // dropped, and 0 is returned so the program is not told it is gone.
    if (previous && previous->asleep) {
      old = 0;  // it stays in the cache
    } else if (previous && previous->js == js) {
      // The same window, now for another document: its hooks and receiver serve the new one.
      *kept_window = true;
      FrameContext& context = contexts_[id];
      previous = find(old);  // the map has grown
      context.id = id;
      context.window_id = previous->window_id;
      context.page_id = previous->page_id;
      context.frame_id = frame_id;
      g_weak_ref_init(&context.frame, frame);
      // std::exchange moves the js and receiver references to the new context, so forget(old)
      // below releases neither.
      context.js = std::exchange(previous->js, nullptr);
      context.receiver = std::exchange(previous->receiver, nullptr);
      // The origin is read again for the new document (WebKit keeps a window for a document of
      // its own origin only; reading it is cheap).
      by_window_[context.window_id] = id;
      by_frame_[frame_id] = id;
      // By now neither index points at old, so forget only releases and erases it, leaving the new
      // mappings intact; old is returned for the gone message.
      forget(old);
      return old;
    } else {
      // A different window: the old context is dropped, and its id is returned for the gone
      // message.
      forget(old);
    }
  }
  // A fresh window: its window id is its own context id, and it takes its own reference to js.
  FrameContext& context = contexts_[id];
  context.id = id;
  context.window_id = id;
  context.page_id = webkit_web_page_get_id(page);
  context.frame_id = frame_id;
  g_weak_ref_init(&context.frame, frame);
  context.js = JSC_CONTEXT(g_object_ref(js));
  by_frame_[frame_id] = id;
  by_window_[id] = id;
  return old;
}

FrameContext* FrameContexts::find(std::uint64_t id) {
  auto it = contexts_.find(id);
  return it == contexts_.end() ? nullptr : &it->second;
}

FrameContext* FrameContexts::find_window(std::uint64_t window_id) {
  auto it = by_window_.find(window_id);
  return it == by_window_.end() ? nullptr : find(it->second);
}

std::uint64_t FrameContexts::shown_in(std::uint64_t frame_id) const {
  auto it = by_frame_.find(frame_id);
  return it == by_frame_.end() ? 0 : it->second;
}

void FrameContexts::forget(std::uint64_t id) {
  auto it = contexts_.find(id);
  if (it == contexts_.end()) return;
  // Index entries are erased only when they still name this id, because replace and wake may
  // already have pointed the frame or window at a newer context.
  if (auto shown = by_frame_.find(it->second.frame_id); shown != by_frame_.end() && shown->second == id) {
    by_frame_.erase(shown);
  }
  if (auto window = by_window_.find(it->second.window_id); window != by_window_.end() && window->second == id) {
    by_window_.erase(window);
  }
  // leave does nothing for a context that is not asleep; for a sleeping one it stops SleepingPages
  // from counting a context that no longer exists.
  asleep_.leave(id);
  release(it->second);
  contexts_.erase(it);
}

std::vector<std::uint64_t> FrameContexts::forget_frame(std::uint64_t frame_id) {
  // Ids are collected first because forget erases from contexts_, which would break the loop over
  // it.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, context] : contexts_) {
    if (context.frame_id == frame_id) ids.push_back(id);
  }
  for (std::uint64_t id : ids) forget(id);
  by_frame_.erase(frame_id);
  // Removing the frame from followed_ makes follow_frame return true again for that id.
  followed_.erase(frame_id);
  return ids;
}

WebKitFrame* FrameContexts::current_frame(FrameContext& context) {
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&context.frame));
  if (!frame) return nullptr;
  // Only the pointers are compared: a different default-world context means the frame now shows
  // another document, so the reference taken by g_weak_ref_get is dropped and null returned.
  JSCContext* now = webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
  const bool same = now == context.js;
  if (now) g_object_unref(now);
  if (!same) {
    g_object_unref(frame);
    return nullptr;
  }
  return frame;
}

std::vector<std::uint64_t> FrameContexts::sleep(std::uint64_t id, std::uint64_t page) {
  std::vector<std::uint64_t> forgotten;
  FrameContext* context = find(id);
  if (!context || context->asleep) return forgotten;
  context->asleep = true;
  // forgotten can hold id itself when its page is full; each forgotten context is erased here, so
  // the context pointer must not be used after this loop.
  forgotten = asleep_.sleep(id, page);
  for (std::uint64_t gone : forgotten) forget(gone);
  return forgotten;
}

bool FrameContexts::wake(std::uint64_t id, std::uint64_t* replaced, std::vector<HeldDelivery>* held) {
  *replaced = 0;
  FrameContext* context = find(id);
  if (!context || !context->asleep) return false;
  context->asleep = false;
  asleep_.leave(id);
  // swap hands the queued deliveries to the caller in arrival order.
  held->swap(context->held);
  context->held_bytes = 0;
  // A frame showing nothing now shows the woken context; a frame showing another has that one
  // forgotten and reported only when it is awake, since a sleeping one stays cached.
  auto [shown, added] = by_frame_.try_emplace(context->frame_id, id);
  if (!added && shown->second != id) {
    const std::uint64_t previous = shown->second;
    shown->second = id;
    FrameContext* before = find(previous);
    if (before && !before->asleep) {
      forget(previous);
      *replaced = previous;
    }
  }
  return true;
}

bool FrameContexts::hold(FrameContext& context, HeldDelivery delivery) {
  // Example: 1,000 held deliveries of 8,000 bytes (8,000,000 in all) pass the count, but one more
  // of 400,000 bytes exceeds 8,388,608, so it is released and the context forgotten.
  if (context.held.size() >= kMaxHeld || context.held_bytes + delivery.text.size() > kMaxHeldBytes) {
    release_delivery(delivery);
    forget(context.id);
    return false;
  }
  context.held_bytes += delivery.text.size();
  context.held.push_back(std::move(delivery));
  return true;
}

}  // namespace tamvo::web_extension
