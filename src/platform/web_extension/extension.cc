// The bridge's web-process extension. WebKit loads it into every web process
// of the application. In each new window of a frame it runs the bridge script
// with the frame's native hook functions as arguments (they are never put on a
// global), adds this run's invocation key, the URL of the calling document and
// whether its origin is opaque to every call, and delivers channel messages
// from the program to the frame whose context they belong to.
//
// The key comes in the start data and stays in this process's memory for the
// run: in the extension, and copied into each call message. It never enters a
// script world, so no page code can read it; its copies are not wiped.
//
// This file starts the extension and follows each new window; calls.cc sends
// the page's calls, answers.cc delivers their answers, channel.cc the channel
// messages, and document_life.cc follows the documents' sleep and wake.

#include <webkit2/webkit-web-extension.h>

#include <cstdio>

#include "platform/bridge/messages.h"
#include "platform/web_extension/calls.h"
#include "platform/web_extension/channel.h"
#include "platform/web_extension/document_life.h"
#include "platform/web_extension/extension_state.h"
#include "platform/web_extension/object_ref.h"

namespace tamvo::web_extension {
namespace {

namespace wire = tamvo::bridge::wire;

// Writes why the bridge script failed in a window, when it did; clears the exception.
void report_exception(JSCContext* js, const char* what) {
  if (JSCException* exception = jsc_context_get_exception(js)) {
    char* text = jsc_exception_report(exception);
    std::fprintf(stderr, "tamvo web extension: %s: %s\n", what, text ? text : "");
    g_free(text);
  }
  jsc_context_clear_exception(js);
}

#ifdef TAMVO_TEST_HOSTS
// Test builds only: test pages send calls with a key of their own through this hook. It
// gives them nothing the page API does not, and the page API does not depend on it.
void install_raw_hook(JSCContext* js, std::uint64_t window_id) {
  constexpr auto kFixed = static_cast<JSCValuePropertyFlags>(0);  // neither writable nor configurable
  const ObjectRef<JSCValue> raw(jsc_value_new_object(js, nullptr, nullptr));
  const ObjectRef<JSCValue> raw_call(call_function(js, window_id, true));
  jsc_value_object_define_property_data(raw.get(), "call", kFixed, raw_call.get());
  const ObjectRef<JSCValue> global(jsc_context_get_global_object(js));
  jsc_value_object_define_property_data(global.get(), wire::kTestRawHookName, kFixed, raw.get());
  jsc_context_clear_exception(js);
}
#endif

// Runs the bridge script in a new window of the page world, with the hook functions of the
// window as its arguments: no global ever holds them.
void install_bridge(JSCContext* js, std::uint64_t window_id) {
  const ObjectRef<JSCValue> script(jsc_context_evaluate_with_source_uri(
      js, extension->bridge_script.c_str(), static_cast<gssize>(extension->bridge_script.size()),
      "tamvo-bridge://page-api.js", 1));
  if (!script || jsc_context_get_exception(js) || !jsc_value_is_function(script.get())) {
    report_exception(js, "the bridge script did not load");
    return;
  }
  {
    const ObjectRef<JSCValue> call(call_function(js, window_id, false));
    const ObjectRef<JSCValue> receive(receive_function(js, window_id));
    const ObjectRef<JSCValue> ignored(jsc_value_function_call(script.get(), JSC_TYPE_VALUE, call.get(),
                                                              JSC_TYPE_VALUE, receive.get(), G_TYPE_NONE));
    report_exception(js, "a page script failed");
  }
#ifdef TAMVO_TEST_HOSTS
  install_raw_hook(js, window_id);
#endif
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const ObjectRef<JSCContext> js(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!js) return;
  if (webkit_frame_is_main_frame(frame)) {
    extension->main_frames[webkit_web_page_get_id(page)] = webkit_frame_get_id(frame);
  }
  std::uint64_t id = 0;
  bool kept_window = false;
  const std::uint64_t replaced = extension->contexts.replace(page, frame, js.get(), &id, &kept_window);
  // Before any call of it: the program serves the documents it heard begin.
  send_to_view(webkit_web_page_get_id(page), wire::kContextBegunMessage, g_variant_new(wire::kContextBegunType, id));
  const std::uint64_t window_id = extension->contexts.find(id)->window_id;
  follow_document_life(frame, window_id);
  send_context_gone(webkit_web_page_get_id(page), replaced);
  // First context of this frame: follow the frame's end.
  if (extension->contexts.follow_frame(webkit_frame_get_id(frame))) follow_frame_end(page, frame);

  // A window kept for the next document of its frame keeps its page API, now bound to that
  // document: the bridge script never runs again in a window whose global page code may have
  // changed (the first document's, or another page's that reached it before it loaded).
  if (!kept_window) install_bridge(js.get(), window_id);
}

// A message from the program: whether the extension runs here, or a channel message for one of
// this page's contexts.
gboolean page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, wire::kExtensionHereMessage) == 0) {
    webkit_user_message_send_reply(message, webkit_user_message_new(wire::kExtensionHereMessage, nullptr));
    return TRUE;
  }
  if (g_strcmp0(name, wire::kChannelMessage) != 0) return FALSE;
  channel_message(page, message);
  return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(page_message), nullptr);
}

}  // namespace
}  // namespace tamvo::web_extension

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* webkit,
                                                                               const GVariant* user_data) {
  using namespace tamvo::web_extension;
  namespace wire = tamvo::bridge::wire;
  auto* data = const_cast<GVariant*>(user_data);
  const char* protocol = nullptr;
  const char* key = nullptr;
  const char* script = nullptr;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(wire::kStartDataType))) {
    g_variant_get(data, "(&s&s&s)", &protocol, &key, &script);
  }
  if (g_strcmp0(protocol, wire::kProtocol) != 0 || !key || !*key || !script) {
    std::fputs("tamvo web extension: start data of another build; pages get no command bridge\n", stderr);
    return;
  }
  extension = new Extension{webkit, key, script, {}, webkit_script_world_new(), {}};
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
  g_signal_connect(webkit, "page-created", G_CALLBACK(page_created), nullptr);
}
