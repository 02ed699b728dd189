/*
 * Passes the program's channel messages to a page document. The page registers one receiver
 * function per window through the receive hook, stored in its FrameContext. channel_message checks
 * each incoming message against the frame contexts in extension->contexts. It drops messages it
 * cannot place, holds them while the document sleeps, and otherwise calls deliver_channel, which
 * calls the receiver.
 */
#include "platform/web_extension/channel.h"

#include <string>

#include "platform/bridge/messages.h"
#include "platform/web_extension/extension_state.h"
#include "platform/web_extension/object_ref.h"

namespace tamvo::web_extension {

namespace wire = tamvo::bridge::wire;

namespace {

void hook_receive(GPtrArray* args, gpointer data) {
  FrameContext* context = extension->contexts.find_window(hook_window(data));
  // Once a receiver is set, later calls are ignored. A non-function argument sets nothing, so a
  // later call can still register one.
  if (!context || context->receiver || args->len < 1) return;
  auto* fn = static_cast<JSCValue*>(args->pdata[0]);
  if (jsc_value_is_function(fn)) context->receiver = JSC_VALUE(g_object_ref(fn));
}

}  // namespace

JSCValue* receive_function(JSCContext* js, std::uint64_t window_id) {
  return hook_function(js, "receive", G_CALLBACK(hook_receive), window_id);
}

void deliver_channel(FrameContext& context, std::uint64_t channel, std::uint64_t index, bool must_fetch,
                     const char* json) {
  JSCContext* js = context.js;
  // With must_fetch the page gets undefined and the JSON is not parsed. JSON the engine rejects
  // becomes null.
  ObjectRef<JSCValue> value(must_fetch ? jsc_value_new_undefined(js) : jsc_value_new_from_json(js, json));
  if (!value || jsc_context_get_exception(js)) {
    jsc_context_clear_exception(js);
    value.reset(jsc_value_new_null(js));
  }
  const ObjectRef<JSCValue> ignored(jsc_value_function_call(
      context.receiver, G_TYPE_DOUBLE, static_cast<double>(channel), G_TYPE_DOUBLE, static_cast<double>(index),
      G_TYPE_BOOLEAN, must_fetch ? TRUE : FALSE, JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
  // Whatever the receiver throws stays in the page and is cleared here.
  jsc_context_clear_exception(js);
}

void channel_message(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kChannelType))) return;
  guint64 context_id = 0, channel = 0, index = 0;
  gboolean must_fetch = FALSE;
  const char* json = nullptr;
  g_variant_get(params, "(tttb&s)", &context_id, &channel, &index, &must_fetch, &json);
  FrameContext* context = extension->contexts.find(context_id);
  // A message naming a context of another page, or one with no receiver yet, is dropped.
  if (!context || context->page_id != webkit_web_page_get_id(page) || !context->receiver) return;
  if (channel > wire::kMaxPageNumber || index > wire::kMaxPageNumber) return;
  if (context->asleep) {
    // It goes to the document when it shows again.
    hold_for_sleeper(*context, HeldDelivery{nullptr, false, must_fetch ? std::string() : std::string(json), channel,
                                            index, must_fetch != FALSE});
    return;
  }
  const ObjectRef<WebKitFrame> frame(extension->contexts.current_frame(*context));
  // The document has left its frame, so the message is dropped.
  if (!frame) return;
  deliver_channel(*context, channel, index, must_fetch != FALSE, json);
}

}  // namespace tamvo::web_extension
