#include "platform/web_extension/document_life.h"

#include <utility>
#include <vector>

#include "platform/bridge/messages.h"
#include "platform/web_extension/answers.h"
#include "platform/web_extension/channel.h"
#include "platform/web_extension/extension_state.h"
#include "platform/web_extension/object_ref.h"

namespace tamvo::web_extension {

namespace wire = tamvo::bridge::wire;

namespace {

// pagehide with persisted true: the document goes to sleep in the back/forward cache.
// It stays live for the program, which is told it no longer shows.
void document_sleeps(GPtrArray*, gpointer data) {
  FrameContext* context = extension->contexts.find_window(hook_window(data));
  if (!context || context->asleep) return;
  const std::uint64_t id = context->id, page_id = context->page_id;
  // It sleeps with the page of its top frame: WebKit caches the whole page, which still shows
  // its top document while its documents go to sleep.
  std::uint64_t top = id;
  if (auto main = extension->main_frames.find(page_id); main != extension->main_frames.end()) {
    if (std::uint64_t shown = extension->contexts.shown_in(main->second)) top = shown;
  }
  send_to_view(page_id, wire::kContextShowsMessage, g_variant_new(wire::kContextShowsType, id, FALSE));
  for (std::uint64_t forgotten : extension->contexts.sleep(id, top)) send_context_gone(page_id, forgotten);
}

// pageshow with persisted true: the document shows again, with its channels and listeners;
// what came for it while it slept goes to it now, in order. One that was not kept (too much
// came for it, or too many slept) is gone for the program: it is loaded afresh.
void document_wakes(GPtrArray*, gpointer data) {
  FrameContext* context = extension->contexts.find_window(hook_window(data));
  const std::uint64_t id = context ? context->id : 0;
  std::uint64_t replaced = 0;
  std::vector<HeldDelivery> held;
  if (!extension->contexts.wake(id, &replaced, &held)) {
    if (context && !context->asleep) return;  // it was not asleep
    if (JSCContext* js = jsc_context_get_current()) {
      const ObjectRef<JSCValue> ignored(jsc_context_evaluate(js, "location.reload()", -1));
      jsc_context_clear_exception(js);
    }
    return;
  }
  context = extension->contexts.find(id);
  send_context_gone(context->page_id, replaced);
  send_to_view(context->page_id, wire::kContextShowsMessage, g_variant_new(wire::kContextShowsType, id, TRUE));
  for (HeldDelivery& delivery : held) {
    // Each delivery runs page code, which may end the document; what is left then is released.
    context = extension->contexts.find(id);
    if (context && delivery.done) {
      deliver_answer(context->js, delivery.done, delivery.ok, delivery.text);
    } else if (context && context->receiver) {
      deliver_channel(*context, delivery.channel, delivery.index, delivery.must_fetch, delivery.text.c_str());
    }
    release_delivery(delivery);
  }
}

void frame_destroyed(gpointer data, GObject*) {
  const auto* ids = static_cast<std::pair<std::uint64_t, std::uint64_t>*>(data);  // page id, frame id
  if (extension) {
    for (std::uint64_t id : extension->contexts.forget_frame(ids->second)) send_context_gone(ids->first, id);
  }
  delete ids;
}

}  // namespace

// In the extension's own world, where page scripts cannot remove the listeners; capturing,
// and added before any page script runs, they run before any of the page's own, which cannot
// stop them. Only the browser's own events count: page code may dispatch events of these
// names too (isTrusted false, which no page code can change). A window kept for its next
// document is followed once: the listeners it may still have from its first document are
// taken off (this world's global holds them; no page script runs here).
void follow_document_life(WebKitFrame* frame, std::uint64_t window_id) {
  const ObjectRef<JSCContext> js(webkit_frame_get_js_context_for_script_world(frame, extension->reader_world));
  if (!js) return;
  const ObjectRef<JSCValue> follow(jsc_context_evaluate(
      js.get(),
      "(function (sleeps, wakes) {"
      "  var before = globalThis.tamvoFollowing;"
      "  if (before) {"
      "    removeEventListener('pagehide', before[0], true);"
      "    removeEventListener('pageshow', before[1], true);"
      "  }"
      "  var hide = function (e) { if (e.isTrusted && e.persisted) sleeps(); };"
      "  var show = function (e) { if (e.isTrusted && e.persisted) wakes(); };"
      "  addEventListener('pagehide', hide, true);"
      "  addEventListener('pageshow', show, true);"
      "  globalThis.tamvoFollowing = [hide, show];"
      "})",
      -1));
  if (follow && jsc_value_is_function(follow.get())) {
    const ObjectRef<JSCValue> sleeps(hook_function(js.get(), "sleeps", G_CALLBACK(document_sleeps), window_id));
    const ObjectRef<JSCValue> wakes(hook_function(js.get(), "wakes", G_CALLBACK(document_wakes), window_id));
    const ObjectRef<JSCValue> ignored(jsc_value_function_call(follow.get(), JSC_TYPE_VALUE, sleeps.get(),
                                                              JSC_TYPE_VALUE, wakes.get(), G_TYPE_NONE));
  }
  jsc_context_clear_exception(js.get());
}

void follow_frame_end(WebKitWebPage* page, WebKitFrame* frame) {
  g_object_weak_ref(G_OBJECT(frame), frame_destroyed,
                    new std::pair<std::uint64_t, std::uint64_t>(webkit_web_page_get_id(page),
                                                                webkit_frame_get_id(frame)));
}

}  // namespace tamvo::web_extension
