// The bridge's web-process extension. WebKit loads it into every web process
// of the application. It gives each frame's script context a native hook
// through which the page scripts send calls to the program, adds the calling
// frame's real URI to every call, and delivers channel messages from the
// program to the frame whose context they belong to.

#include <webkit2/webkit-web-extension.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bridge/messages.h"
#include "platform/web_extension/frame_contexts.h"

namespace tamvo::web_extension {
namespace {

namespace wire = tamvo::bridge::wire;

struct Extension {
  WebKitWebExtension* webkit = nullptr;
  std::string hook_name;
  FrameContexts contexts;
};

Extension* extension = nullptr;

struct PendingCall {
  std::uint64_t context_id;
  JSCValue* done;  // the page's answer callback (held)
};

void send_context_gone(std::uint64_t page_id, std::uint64_t context_id) {
  if (context_id == 0) return;
  WebKitWebPage* page = webkit_web_extension_get_page(extension->webkit, page_id);
  if (!page) return;
  WebKitUserMessage* message =
      webkit_user_message_new(wire::kContextGoneMessage, g_variant_new(wire::kContextGoneType, context_id));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// Reads a text argument; null (with a JavaScript error thrown) when it is not a
// string of valid UTF-8 within `limit` bytes.
char* text_argument(JSCContext* js, JSCValue* value, std::size_t limit, const char* what) {
  if (!jsc_value_is_string(value)) {
    jsc_context_throw(js, (std::string(what) + " must be a string").c_str());
    return nullptr;
  }
  char* text = jsc_value_to_string(value);
  const std::size_t length = text ? std::strlen(text) : 0;
  if (!text || length > limit || !g_utf8_validate(text, static_cast<gssize>(length), nullptr)) {
    g_free(text);
    jsc_context_throw(js, (std::string(what) + " is too long or not valid text").c_str());
    return nullptr;
  }
  return text;
}

void answer_page(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  // No reply (the program dropped the call, or the view is gone): the page's call stays pending.
  FrameContext* context = extension ? extension->contexts.find(pending->context_id) : nullptr;
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (!error && context && params && g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kReplyType))) {
    gboolean ok = FALSE;
    const char* body = nullptr;
    g_variant_get(params, "(b&s)", &ok, &body);
    JSCValue* value = nullptr;
    if (ok) {
      value = jsc_value_new_from_json(context->js, body);
      JSCException* bad = jsc_context_get_exception(context->js);
      if (!value || bad) {
        jsc_context_clear_exception(context->js);
        if (value) g_object_unref(value);
        ok = FALSE;
        value = jsc_value_new_string(context->js, "the program's answer is not valid JSON");
      }
    } else {
      value = jsc_value_new_string(context->js, body);
    }
    JSCValue* ignored =
        jsc_value_function_call(pending->done, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (ignored) g_object_unref(ignored);
    jsc_context_clear_exception(context->js);
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  g_object_unref(pending->done);
  delete pending;
}

// hook.call(key, command, body, done): body is JSON text or a Uint8Array / ArrayBuffer.
void hook_call(GPtrArray* args, gpointer data) {
  const std::uint64_t context_id = *static_cast<std::uint64_t*>(data);
  FrameContext* context = extension->contexts.find(context_id);
  if (!context) return;  // the document that owned this hook is gone
  WebKitFrame* frame = extension->contexts.current_frame(*context);
  if (!frame) return;
  JSCContext* js = context->js;

  if (args->len < 4 || !jsc_value_is_function(static_cast<JSCValue*>(args->pdata[3]))) {
    g_object_unref(frame);
    jsc_context_throw(js, "a call needs a key, a command, a body and an answer function");
    return;
  }
  auto* body = static_cast<JSCValue*>(args->pdata[2]);
  char* key = text_argument(js, static_cast<JSCValue*>(args->pdata[0]), wire::kMaxKeyBytes, "the key");
  char* command =
      key ? text_argument(js, static_cast<JSCValue*>(args->pdata[1]), wire::kMaxCommandBytes, "the command")
          : nullptr;
  char* json = nullptr;
  const void* bytes = nullptr;
  gsize byte_count = 0;
  bool is_bytes = false;
  bool body_ok = command != nullptr;
  if (body_ok && jsc_value_is_string(body)) {
    json = text_argument(js, body, wire::kMaxJsonBytes, "the arguments");
    body_ok = json != nullptr;
  } else if (body_ok && jsc_value_is_typed_array(body) &&
             jsc_value_typed_array_get_type(body) == JSC_TYPED_ARRAY_UINT8) {
    is_bytes = true;
    bytes = jsc_value_typed_array_get_data(body, &byte_count);
  } else if (body_ok && jsc_value_is_array_buffer(body)) {
    is_bytes = true;
    bytes = jsc_value_array_buffer_get_data(body, &byte_count);
  } else if (body_ok) {
    jsc_context_throw(js, "the arguments must be JSON text or a Uint8Array");
    body_ok = false;
  }
  if (body_ok && is_bytes && byte_count > wire::kMaxRawBytes) {
    jsc_context_throw(js, "the arguments are too long");
    body_ok = false;
  }

  if (body_ok) {
    const char* uri = webkit_frame_get_uri(frame);
    if (!uri || !g_utf8_validate(uri, -1, nullptr)) uri = "";
    GVariant* raw = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes ? bytes : "", bytes ? byte_count : 0, 1);
    GVariant* params = g_variant_new("(tsssbs@ay)", context_id, key, command, uri, is_bytes ? TRUE : FALSE,
                                      json ? json : "", raw);
    WebKitWebPage* page = webkit_web_extension_get_page(extension->webkit, context->page_id);
    if (page) {
      auto* pending = new PendingCall{context_id, JSC_VALUE(g_object_ref(args->pdata[3]))};
      webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kCallMessage, params), nullptr,
                                           answer_page, pending);
    } else {
      g_variant_unref(g_variant_ref_sink(params));
    }
  }
  if (key) {
    std::memset(key, 0, std::strlen(key));
    g_free(key);
  }
  g_free(command);
  g_free(json);
  g_object_unref(frame);
}

// hook.receive(fn): the page's channel receiver; only the first one counts.
void hook_receive(GPtrArray* args, gpointer data) {
  FrameContext* context = extension->contexts.find(*static_cast<std::uint64_t*>(data));
  if (!context || context->receiver || args->len < 1) return;
  auto* fn = static_cast<JSCValue*>(args->pdata[0]);
  if (jsc_value_is_function(fn)) context->receiver = JSC_VALUE(g_object_ref(fn));
}

void free_context_id(gpointer data) { delete static_cast<std::uint64_t*>(data); }

JSCValue* hook_function(JSCContext* js, const char* name, GCallback callback, std::uint64_t context_id) {
  return jsc_value_new_function_variadic(js, name, callback, new std::uint64_t(context_id), free_context_id,
                                         G_TYPE_NONE);
}

void frame_destroyed(gpointer data, GObject*) {
  const auto* ids = static_cast<std::pair<std::uint64_t, std::uint64_t>*>(data);  // page id, frame id
  if (extension) send_context_gone(ids->first, extension->contexts.forget_frame(ids->second));
  delete ids;
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!js) return;
  std::uint64_t id = 0;
  const std::uint64_t replaced = extension->contexts.replace(page, frame, js, &id);
  if (replaced != 0) {
    send_context_gone(webkit_web_page_get_id(page), replaced);
  } else {
    // First context of this frame: follow the frame's end.
    g_object_weak_ref(G_OBJECT(frame), frame_destroyed,
                      new std::pair<std::uint64_t, std::uint64_t>(webkit_web_page_get_id(page),
                                                                  webkit_frame_get_id(frame)));
  }

  JSCValue* hook = jsc_value_new_object(js, nullptr, nullptr);
  JSCValue* call = hook_function(js, "call", G_CALLBACK(hook_call), id);
  JSCValue* receive = hook_function(js, "receive", G_CALLBACK(hook_receive), id);
  jsc_value_object_set_property(hook, "call", call);
  jsc_value_object_set_property(hook, "receive", receive);
  JSCValue* global = jsc_context_get_global_object(js);
  // Configurable, so that the bridge's page script can take it off the global.
  jsc_value_object_define_property_data(global, extension->hook_name.c_str(), JSC_VALUE_PROPERTY_CONFIGURABLE, hook);
  g_object_unref(global);
  g_object_unref(receive);
  g_object_unref(call);
  g_object_unref(hook);
  g_object_unref(js);
}

// A channel message from the program for one of this page's contexts.
gboolean page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kChannelMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kChannelType))) return TRUE;
  guint64 context_id = 0, channel = 0, index = 0;
  gboolean must_fetch = FALSE;
  const char* json = nullptr;
  g_variant_get(params, "(tttb&s)", &context_id, &channel, &index, &must_fetch, &json);
  FrameContext* context = extension->contexts.find(context_id);
  if (!context || context->page_id != webkit_web_page_get_id(page) || !context->receiver) return TRUE;
  if (channel > wire::kMaxPageNumber || index > wire::kMaxPageNumber) return TRUE;
  WebKitFrame* frame = extension->contexts.current_frame(*context);
  if (!frame) return TRUE;
  JSCContext* js = context->js;
  JSCValue* value = must_fetch ? jsc_value_new_undefined(js) : jsc_value_new_from_json(js, json);
  if (!value || jsc_context_get_exception(js)) {
    jsc_context_clear_exception(js);
    if (value) g_object_unref(value);
    value = jsc_value_new_null(js);
  }
  JSCValue* ignored = jsc_value_function_call(context->receiver, G_TYPE_DOUBLE, static_cast<double>(channel),
                                              G_TYPE_DOUBLE, static_cast<double>(index), G_TYPE_BOOLEAN, must_fetch,
                                              JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (ignored) g_object_unref(ignored);
  jsc_context_clear_exception(js);
  g_object_unref(value);
  g_object_unref(frame);
  return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(page_message), nullptr);
}

bool valid_hook_name(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    if (!(g_ascii_isalnum(c) || c == '_' || c == '$')) return false;
  }
  return !g_ascii_isdigit(name[0]);
}

}  // namespace
}  // namespace tamvo::web_extension

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* webkit,
                                                                               const GVariant* user_data) {
  using namespace tamvo::web_extension;
  auto* data = const_cast<GVariant*>(user_data);
  const char* protocol = nullptr;
  const char* hook = nullptr;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(wire::kStartDataType))) {
    g_variant_get(data, "(&s&s)", &protocol, &hook);
  }
  if (g_strcmp0(protocol, wire::kProtocol) != 0 || !valid_hook_name(hook)) {
    std::fputs("tamvo web extension: start data of another build; pages get no command bridge\n", stderr);
    return;
  }
  extension = new Extension{webkit, hook, {}};
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
  g_signal_connect(webkit, "page-created", G_CALLBACK(page_created), nullptr);
}
