#include "platform/web_extension/calls.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/bridge/messages.h"
#include "platform/web_extension/answers.h"
#include "platform/web_extension/call_arguments.h"
#include "platform/web_extension/extension_state.h"
#include "platform/web_extension/object_ref.h"

namespace tamvo::web_extension {

namespace wire = tamvo::bridge::wire;

namespace {

// What the program is told of the document that `frame` shows.
struct CallingDocument {
  // Its URL as the document itself holds it (it follows the document's history.pushState,
  // replaceState and fragment changes, never a navigation still in flight). Empty when unknown.
  std::string url;
  // Its origin is opaque (a sandboxed document, for one): then it is no site's. Also when unknown.
  bool opaque_origin = true;
};

// A property of `object` when it is a string of valid UTF-8.
bool string_property(JSCContext* js, JSCValue* object, const char* name, std::string* out) {
  const ObjectRef<JSCValue> value(object ? jsc_value_object_get_property(object, name) : nullptr);
  bool ok = false;
  if (value && !jsc_context_get_exception(js) && jsc_value_is_string(value.get())) {
    const std::unique_ptr<char, FreeText> text(jsc_value_to_string(value.get()));
    ok = text && g_utf8_validate(text.get(), -1, nullptr);
    if (ok) *out = text.get();
  }
  jsc_context_clear_exception(js);
  return ok;
}

// Read in the extension's own world, whose window and document wrappers page scripts
// cannot touch: property reads, no script to parse. `context` is the frame's current one;
// the window of that world is kept with it (it is made afresh with the page world's), and
// the URL is read at every call (the document's history changes move it).
CallingDocument calling_document(FrameContext& context, WebKitFrame* frame) {
  CallingDocument facts;
  if (!context.reader_window) {
    const ObjectRef<JSCContext> reader(webkit_frame_get_js_context_for_script_world(frame, extension->reader_world));
    if (!reader) return facts;
    context.reader_window = jsc_context_get_global_object(reader.get());
    std::string origin;
    // An opaque origin is the only one that serialises as "null".
    context.opaque_origin = !string_property(jsc_value_get_context(context.reader_window), context.reader_window,
                                             "origin", &origin) ||
                            origin == "null";
  }
  JSCValue* window = context.reader_window;
  JSCContext* js = jsc_value_get_context(window);
  ObjectRef<JSCValue> document(jsc_value_object_get_property(window, "document"));
  if (document && !jsc_value_is_object(document.get())) document.reset();
  if (!string_property(js, document.get(), "URL", &facts.url)) facts.url.clear();
  facts.opaque_origin = context.opaque_origin;
  return facts;
}

GVariant* bytes_variant(const void* data, std::size_t size) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data ? data : "", data ? size : 0, 1);
}

GVariant* bytes_variant(const std::string& text) { return bytes_variant(text.data(), text.size()); }

// The call message (wire::kCallType), built from its parts: no format to read.
GVariant* call_message(std::uint64_t context_id, const std::string& key, const std::string& command,
                       const CallingDocument& document, const CallBody& body) {
  GVariant* parts[wire::kCallPartCount] = {};
  parts[wire::kCallContextId] = g_variant_new_uint64(context_id);
  parts[wire::kCallKey] = bytes_variant(key);
  parts[wire::kCallCommand] = bytes_variant(command);
  parts[wire::kCallUrl] = g_variant_new_string(document.url.c_str());
  parts[wire::kCallBodyIsBytes] = g_variant_new_boolean(body.is_bytes);
  parts[wire::kCallJson] = g_variant_new_string(body.json ? body.json.get() : "");
  parts[wire::kCallBytes] = bytes_variant(body.bytes, body.byte_count);
  parts[wire::kCallOpaqueOrigin] = g_variant_new_boolean(document.opaque_origin);
  return g_variant_new_tuple(parts, G_N_ELEMENTS(parts));
}

// What a native hook function knows of itself.
struct HookData {
  std::uint64_t window_id;  // it serves the document this window holds now
  bool key_from_caller;     // the test build's raw hook: the caller gives the key
};

void free_hook_data(gpointer data) { delete static_cast<HookData*>(data); }

// The call's arguments, read; false with a JavaScript error thrown when one is refused.
struct CallArguments {
  std::string key;
  std::string command;
  CallBody body;
};

bool read_arguments(JSCContext* js, GPtrArray* args, const HookData& hook, CallArguments* out) {
  const guint first = hook.key_from_caller ? 1 : 0;  // the command's place
  if (hook.key_from_caller) {
    if (!exact_text(js, static_cast<JSCValue*>(args->pdata[0]), wire::kMaxKeyBytes, "the key", &out->key)) {
      return false;
    }
  } else {
    out->key = extension->key;
  }
  if (!exact_text(js, static_cast<JSCValue*>(args->pdata[first]), wire::kMaxCommandBytes, "the command",
                  &out->command)) {
    return false;
  }
  std::optional<CallBody> body = read_body(js, static_cast<JSCValue*>(args->pdata[first + 1]));
  if (!body) return false;
  out->body = std::move(*body);
  return true;
}

void hook_call(GPtrArray* args, gpointer data) {
  const auto* hook = static_cast<HookData*>(data);
  const guint first = hook->key_from_caller ? 1 : 0;  // the command's place
  auto* done = args->len >= first + 3 ? static_cast<JSCValue*>(args->pdata[first + 2]) : nullptr;
  const bool can_answer = done && jsc_value_is_function(done);
  FrameContext* context = extension->contexts.find_window(hook->window_id);
  if (context && context->asleep) {
    // Its document sleeps in the back/forward cache (a page kept a reference to it): it
    // is not what the user sees, and it calls again once it shows.
    if (can_answer) reject_hidden(done);
    return;
  }
  const ObjectRef<WebKitFrame> frame(context ? extension->contexts.current_frame(*context) : nullptr);
  if (!frame) {
    // The document that owned this hook is gone (a page kept a reference to it).
    if (can_answer) reject_gone(done);
    return;
  }
  const std::uint64_t context_id = context->id;
  JSCContext* js = context->js;
  if (!can_answer) {
    jsc_context_throw(js, hook->key_from_caller ? "a call needs a key, a command, a body and an answer function"
                                                : "a call needs a command, a body and an answer function");
    return;
  }
  CallArguments call;
  if (!read_arguments(js, args, *hook, &call)) return;

  const CallingDocument document = calling_document(*context, frame.get());
  WebKitWebPage* page = webkit_web_extension_get_page(extension->webkit, context->page_id);
  if (document.url.size() > wire::kMaxFrameUriBytes) {
    // No real page's address is this long; the program would not read the call.
    reject_now(done, "the calling document's address is longer than " + std::to_string(wire::kMaxFrameUriBytes) +
                         " bytes");
  } else if (!page) {
    reject_gone(done);
  } else {
    send_call(page, call_message(context_id, call.key, call.command, document, call.body), context_id, done);
  }
}

}  // namespace

JSCValue* call_function(JSCContext* js, std::uint64_t window_id, bool key_from_caller) {
  return jsc_value_new_function_variadic(js, "call", G_CALLBACK(hook_call), new HookData{window_id, key_from_caller},
                                         free_hook_data, G_TYPE_NONE);
}

}  // namespace tamvo::web_extension
