/*
 * Holds the extension's single instance and the helpers the other parts share: messages to the
 * program's view, the gone notice for a replaced or dropped context, queuing for sleeping
 * documents, and hook functions that each carry their window id.
 */
#include "platform/web_extension/extension_state.h"

#include "platform/bridge/messages.h"

namespace tamvo::web_extension {

namespace wire = tamvo::bridge::wire;

Extension* extension = nullptr;

void send_to_view(std::uint64_t page_id, const char* name, GVariant* params) {
  WebKitWebPage* page = webkit_web_extension_get_page(extension->webkit, page_id);
  if (!page) {
    // The floating params are sunk and then dropped, so no reference is left behind when the page
    // has already closed.
    g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr, nullptr, nullptr);
}

void send_context_gone(std::uint64_t page_id, std::uint64_t context_id) {
  if (context_id == 0) return;
  send_to_view(page_id, wire::kContextGoneMessage, g_variant_new(wire::kContextGoneType, context_id));
}

void hold_for_sleeper(FrameContext& context, HeldDelivery delivery) {
  // Page and context ids are copied first because hold forgets the context, and with it this
  // reference, when it is over its bound.
  const std::uint64_t page_id = context.page_id, id = context.id;
  if (!extension->contexts.hold(context, std::move(delivery))) send_context_gone(page_id, id);
}

namespace {
void free_window_id(gpointer data) { delete static_cast<std::uint64_t*>(data); }
}  // namespace

JSCValue* hook_function(JSCContext* js, const char* name, GCallback callback, std::uint64_t window_id) {
  // Each function owns a heap copy of the window id, deleted by free_window_id when the function
  // is destroyed; hook_window reads it back.
  return jsc_value_new_function_variadic(js, name, callback, new std::uint64_t(window_id), free_window_id,
                                         G_TYPE_NONE);
}

}  // namespace tamvo::web_extension
