#include "platform/web_extension/answers.h"

#include <memory>

#include "platform/bridge/messages.h"
#include "platform/web_extension/extension_state.h"
#include "platform/web_extension/object_ref.h"

namespace tamvo::web_extension {

namespace wire = tamvo::bridge::wire;

namespace {

struct PendingCall {
  std::uint64_t context_id;
  ObjectRef<JSCValue> done;  // the page's answer callback
};

// Calls the page's answer callback; what it throws stays in the page.
void call_done(JSCContext* js, JSCValue* done, bool ok, JSCValue* value) {
  ObjectRef<JSCValue> ignored(
      jsc_value_function_call(done, G_TYPE_BOOLEAN, ok ? TRUE : FALSE, JSC_TYPE_VALUE, value, G_TYPE_NONE));
  jsc_context_clear_exception(js);
}

void answer_page(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  const ObjectRef<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  FrameContext* context = extension ? extension->contexts.find(pending->context_id) : nullptr;
  const bool asleep = context && context->asleep;
  const ObjectRef<WebKitFrame> frame(context && !asleep ? extension->contexts.current_frame(*context) : nullptr);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (!frame && !asleep) {
    // The document left its frame while the program worked on the call.
    reject_gone(pending->done.get());
  } else if (error) {
    // The program answers every call but one with a wrong key, which stays pending; and
    // there is no answer when the view is gone, with its page.
  } else if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kReplyType))) {
    reject_now(pending->done.get(), "the program's answer is not readable");
  } else {
    gboolean ok = FALSE;
    GVariant* body_bytes = nullptr;
    g_variant_get(params, "(b@ay)", &ok, &body_bytes);
    gsize length = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(body_bytes, &length, 1));
    std::string body(bytes ? bytes : "", bytes ? length : 0);
    g_variant_unref(body_bytes);
    if (asleep) {
      // It goes to the document when it shows again.
      hold_for_sleeper(*context, HeldDelivery{pending->done.release(), ok != FALSE, std::move(body)});
    } else {
      deliver_answer(context->js, pending->done.get(), ok != FALSE, body);
    }
  }
  if (error) g_error_free(error);
}

}  // namespace

void reject_now(JSCValue* done, const std::string& reason) {
  JSCContext* js = jsc_value_get_context(done);
  const ObjectRef<JSCValue> text(jsc_value_new_string(js, reason.c_str()));
  call_done(js, done, false, text.get());
}

void reject_gone(JSCValue* done) { reject_now(done, wire::kDocumentGoneText); }

void reject_hidden(JSCValue* done) { reject_now(done, wire::kDocumentHiddenText); }

void deliver_answer(JSCContext* js, JSCValue* done, bool ok, const std::string& body) {
  ObjectRef<JSCValue> value;
  if (ok) {
    // A JSON text holds no NUL; one that does is not JSON. Many commands answer null.
    if (body == "null") {
      value.reset(jsc_value_new_null(js));
    } else if (body.find('\0') == std::string::npos) {
      value.reset(jsc_value_new_from_json(js, body.c_str()));
    }
    if (!value || jsc_context_get_exception(js)) {
      jsc_context_clear_exception(js);
      ok = false;
      value.reset(jsc_value_new_string(js, "the program's answer is not valid JSON"));
    }
  } else {
    GBytes* text = g_bytes_new(body.data(), body.size());
    value.reset(jsc_value_new_string_from_bytes(js, text));
    g_bytes_unref(text);
  }
  call_done(js, done, ok, value.get());
}

void send_call(WebKitWebPage* page, GVariant* params, std::uint64_t context_id, JSCValue* done) {
  auto* pending = new PendingCall{context_id, ObjectRef<JSCValue>::share(done)};
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kCallMessage, params), nullptr,
                                       answer_page, pending);
}

}  // namespace tamvo::web_extension
