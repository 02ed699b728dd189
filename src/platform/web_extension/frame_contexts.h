#pragma once
// The script contexts of the frames in this web process that carry the
// bridge's native hook, each under an id that is unique across processes.
// A document asleep in the back/forward cache keeps its context: what the
// program sends it meanwhile waits, and goes to it once it shows again.
// A window that WebKit keeps for the next document of its frame (a frame's
// first, empty window followed by a page of the same origin) is bound to that
// document: the hooks made for the window serve the document it shows.
// Web-process main thread only.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <webkit2/webkit-web-extension.h>

#include "platform/web_extension/sleeping_pages.h"

namespace tamvo::web_extension {

/// An answer or a channel message for a document asleep in the back/forward cache.
struct HeldDelivery {
  JSCValue* done = nullptr;  // an answer: the page's answer callback (held); null for a channel message
  bool ok = false;           // an answer: resolved or rejected
  std::string text;          // the answer's bytes, or the channel message's JSON text
  std::uint64_t channel = 0;
  std::uint64_t index = 0;
  bool must_fetch = false;
};

struct FrameContext {
  std::uint64_t id = 0;
  // The window's hooks know it by this id: the id of its first context, which stays when the
  // window is kept for the next document of the frame.
  std::uint64_t window_id = 0;
  std::uint64_t page_id = 0;
  std::uint64_t frame_id = 0;
  GWeakRef frame;              // the frame, while it exists
  JSCContext* js = nullptr;    // the context of the frame's document (held)
  JSCValue* receiver = nullptr;  // the page's channel receiver, once registered (held)
  bool asleep = false;         // in the back/forward cache
  std::vector<HeldDelivery> held;  // what waits for the document to show again
  std::size_t held_bytes = 0;
  // Read by the first call of the context: the window in the extension's own world (held), and
  // whether the document's origin is opaque (fixed for the document's life: the sandbox flags
  // are set when it is made, and a window is only kept for a document of the same origin).
  JSCValue* reader_window = nullptr;
  bool opaque_origin = true;
};

class FrameContexts {
 public:
  /// What may wait for one sleeping document; beyond that it is forgotten.
  static constexpr std::size_t kMaxHeld = 1024;
  static constexpr std::size_t kMaxHeldBytes = 8 * 1024 * 1024;

  FrameContexts() = default;
  FrameContexts(const FrameContexts&) = delete;
  FrameContexts& operator=(const FrameContexts&) = delete;
  ~FrameContexts();

  /// Records the new context of `frame`; returns the id of the context it replaces, or 0
  /// (also when that one is asleep: it stays, no longer the frame's). `*kept_window` is true
  /// when the frame's window is the one of the context replaced (WebKit kept it for the new
  /// document): the new context takes that one's window id, channel receiver and hooks.
  std::uint64_t replace(WebKitWebPage* page, WebKitFrame* frame, JSCContext* js, std::uint64_t* new_id,
                        bool* kept_window);
  /// The context of that id, or null.
  FrameContext* find(std::uint64_t id);
  /// The context of the document that the window of that id holds now, or null.
  FrameContext* find_window(std::uint64_t window_id);
  /// The id of the context that the frame shows, or 0.
  std::uint64_t shown_in(std::uint64_t frame_id) const;
  /// Marks the frame as followed to its end; false when it already is.
  bool follow_frame(std::uint64_t frame_id) { return followed_.insert(frame_id).second; }
  /// Forgets the frame's contexts, its current one and those asleep, and that it is followed; returns their ids.
  std::vector<std::uint64_t> forget_frame(std::uint64_t frame_id);
  /// The context's frame when that frame still shows the document of the context (a new reference), else null.
  WebKitFrame* current_frame(FrameContext& context);

  /// The document went to sleep in the back/forward cache with the page whose top document is
  /// `page`; returns the ids of the sleeping documents forgotten to keep within the bounds
  /// (see SleepingPages).
  std::vector<std::uint64_t> sleep(std::uint64_t id, std::uint64_t page);
  /// The sleeping document shows in its frame again: false when it is not kept (forgotten, or
  /// not asleep). `*replaced` is the id of the context the frame showed until now when that
  /// one is gone, else 0. What waited for it moves to `*held`, in order.
  bool wake(std::uint64_t id, std::uint64_t* replaced, std::vector<HeldDelivery>* held);
  /// Keeps `delivery` for the sleeping document; false (the delivery released) when the
  /// document is over its bound: it is forgotten then.
  bool hold(FrameContext& context, HeldDelivery delivery);
  /// Forgets one context.
  void forget(std::uint64_t id);

 private:
  std::uint64_t next_id();
  void release(FrameContext& context);

  std::map<std::uint64_t, FrameContext> contexts_;  // by context id
  std::map<std::uint64_t, std::uint64_t> by_frame_; // frame id to the id of the context it shows
  std::map<std::uint64_t, std::uint64_t> by_window_;  // window id to the id of its document's context
  std::set<std::uint64_t> followed_;               // frames whose end is followed
  SleepingPages asleep_;
  std::uint32_t counter_ = 0;
};

/// Releases what a delivery holds.
void release_delivery(HeldDelivery& delivery);

}  // namespace tamvo::web_extension
