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

#include <webkit2/webkit-web-extension.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/bridge/messages.h"
#include "platform/web_extension/frame_contexts.h"

namespace tamvo::web_extension {
namespace {

namespace wire = tamvo::bridge::wire;

struct Extension {
  WebKitWebExtension* webkit = nullptr;
  std::string key;            // this run's invocation key
  std::string bridge_script;  // a function expression, run in each new window of the page world
  FrameContexts contexts;
  // A script world of the extension's own, where it reads what documents are:
  // page scripts never run there, so they cannot redefine what it reads.
  WebKitScriptWorld* reader_world = nullptr;
};

Extension* extension = nullptr;

struct PendingCall {
  std::uint64_t context_id;
  JSCValue* done;  // the page's answer callback (held)
};

void send_to_view(std::uint64_t page_id, const char* name, GVariant* params) {
  WebKitWebPage* page = webkit_web_extension_get_page(extension->webkit, page_id);
  if (!page) {
    g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr, nullptr, nullptr);
}

void send_context_gone(std::uint64_t page_id, std::uint64_t context_id) {
  if (context_id == 0) return;
  send_to_view(page_id, wire::kContextGoneMessage, g_variant_new(wire::kContextGoneType, context_id));
}

// Reads the call's argument text; null (with a JavaScript error thrown) when it
// is not valid UTF-8 within the limit. It comes from the page API's JSON.stringify.
char* arguments_text(JSCContext* js, JSCValue* value) {
  char* text = jsc_value_to_string(value);
  const std::size_t length = text ? std::strlen(text) : 0;
  if (!text || length > wire::kMaxJsonBytes || !g_utf8_validate(text, static_cast<gssize>(length), nullptr)) {
    g_free(text);
    jsc_context_throw(js, "the arguments are too long or not valid text");
    return nullptr;
  }
  return text;
}

// Reads a string argument whole, as UTF-8: a NUL character stays in it. JSC's
// own conversions to UTF-8 end the text at a NUL or at an unpaired surrogate,
// so the string goes through the engine's JSON form, which escapes both. A JSON
// form without any escape holds the text as it stands between its quotes (a
// command's usual case); any other is read by the JSON parser.
// False (with a JavaScript error thrown) for another type, more than `limit`
// bytes, or a string that is not valid Unicode.
bool exact_text(JSCContext* js, JSCValue* value, std::size_t limit, const char* what, std::string* out) {
  if (!jsc_value_is_string(value)) {
    jsc_context_throw(js, (std::string(what) + " must be a string").c_str());
    return false;
  }
  char* json = jsc_value_to_json(value, 0);
  const std::string_view form = json ? std::string_view(json) : std::string_view();
  if (form.size() >= 2 && form.front() == '"' && form.back() == '"' && form.find('\\') == std::string_view::npos) {
    out->assign(form.substr(1, form.size() - 2));
  } else {
    nlohmann::json parsed = json ? nlohmann::json::parse(form, nullptr, /*allow_exceptions=*/false)
                                 : nlohmann::json(nlohmann::json::value_t::discarded);
    if (!parsed.is_string()) {
      g_free(json);
      jsc_context_clear_exception(js);
      jsc_context_throw(js, (std::string(what) + " is not valid text: it holds an unpaired surrogate").c_str());
      return false;
    }
    *out = parsed.get<std::string>();
  }
  g_free(json);
  jsc_context_clear_exception(js);
  if (out->size() > limit) {
    out->clear();
    jsc_context_throw(js, (std::string(what) + " is longer than " + std::to_string(limit) + " bytes").c_str());
    return false;
  }
  return true;
}

GVariant* bytes_variant(const std::string& text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

// Rejects a call at once with `reason`.
void reject_now(JSCValue* done, const std::string& reason) {
  JSCContext* js = jsc_value_get_context(done);
  JSCValue* text = jsc_value_new_string(js, reason.c_str());
  JSCValue* ignored = jsc_value_function_call(done, G_TYPE_BOOLEAN, FALSE, JSC_TYPE_VALUE, text, G_TYPE_NONE);
  if (ignored) g_object_unref(ignored);
  jsc_context_clear_exception(js);
  g_object_unref(text);
}

// Rejects a call of a document that no longer shows in its frame, at once.
void reject_gone(JSCValue* done) { reject_now(done, wire::kDocumentGoneText); }

// Rejects a call of a document that is kept but does not show (asleep in the back/forward cache), at once.
void reject_hidden(JSCValue* done) { reject_now(done, wire::kDocumentHiddenText); }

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
  JSCValue* value = object ? jsc_value_object_get_property(object, name) : nullptr;
  bool ok = false;
  if (value && !jsc_context_get_exception(js) && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    ok = text && g_utf8_validate(text, -1, nullptr);
    if (ok) *out = text;
    g_free(text);
  }
  jsc_context_clear_exception(js);
  if (value) g_object_unref(value);
  return ok;
}

// Read in the extension's own world, whose window and document wrappers page scripts
// cannot touch: property reads, no script to parse. `context` is the frame's current one;
// the window of that world is kept with it (it is made afresh with the page world's), and
// the URL is read at every call (the document's history changes move it).
CallingDocument calling_document(FrameContext& context, WebKitFrame* frame) {
  CallingDocument facts;
  if (!context.reader_window) {
    JSCContext* reader = webkit_frame_get_js_context_for_script_world(frame, extension->reader_world);
    if (!reader) return facts;
    context.reader_window = jsc_context_get_global_object(reader);
    g_object_unref(reader);
    std::string origin;
    // An opaque origin is the only one that serialises as "null".
    context.opaque_origin = !string_property(jsc_value_get_context(context.reader_window), context.reader_window,
                                             "origin", &origin) ||
                            origin == "null";
  }
  JSCValue* window = context.reader_window;
  JSCContext* js = jsc_value_get_context(window);
  JSCValue* document = jsc_value_object_get_property(window, "document");
  if (document && !jsc_value_is_object(document)) g_clear_object(&document);
  if (!string_property(js, document, "URL", &facts.url)) facts.url.clear();
  facts.opaque_origin = context.opaque_origin;
  if (document) g_object_unref(document);
  return facts;
}

// Gives the page's answer callback the program's answer: ok and the JSON text, or the error text.
void deliver_answer(JSCContext* js, JSCValue* done, bool ok, const std::string& body) {
  JSCValue* value = nullptr;
  if (ok) {
    // A JSON text holds no NUL; one that does is not JSON. Many commands answer null.
    if (body == "null") {
      value = jsc_value_new_null(js);
    } else {
      value = body.find('\0') == std::string::npos ? jsc_value_new_from_json(js, body.c_str()) : nullptr;
    }
    JSCException* bad = jsc_context_get_exception(js);
    if (!value || bad) {
      jsc_context_clear_exception(js);
      if (value) g_object_unref(value);
      ok = false;
      value = jsc_value_new_string(js, "the program's answer is not valid JSON");
    }
  } else {
    GBytes* text = g_bytes_new(body.data(), body.size());
    value = jsc_value_new_string_from_bytes(js, text);
    g_bytes_unref(text);
  }
  JSCValue* ignored = jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (ignored) g_object_unref(ignored);
  jsc_context_clear_exception(js);
  g_object_unref(value);
}

// Keeps a delivery for a sleeping document; one over its bound is forgotten, and gone for the program.
void hold_for_sleeper(FrameContext& context, HeldDelivery delivery) {
  const std::uint64_t page_id = context.page_id, id = context.id;
  if (!extension->contexts.hold(context, std::move(delivery))) send_context_gone(page_id, id);
}

void answer_page(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  FrameContext* context = extension ? extension->contexts.find(pending->context_id) : nullptr;
  const bool asleep = context && context->asleep;
  WebKitFrame* frame = context && !asleep ? extension->contexts.current_frame(*context) : nullptr;
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (!frame && !asleep) {
    // The document left its frame while the program worked on the call.
    reject_gone(pending->done);
  } else if (error) {
    // The program answers every call but one with a wrong key, which stays pending; and
    // there is no answer when the view is gone, with its page.
  } else if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kReplyType))) {
    reject_now(pending->done, "the program's answer is not readable");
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
      hold_for_sleeper(*context, HeldDelivery{JSC_VALUE(g_object_ref(pending->done)), ok != FALSE, std::move(body)});
    } else {
      deliver_answer(context->js, pending->done, ok != FALSE, body);
    }
  }
  if (frame) g_object_unref(frame);
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  g_object_unref(pending->done);
  delete pending;
}

// What a native hook function knows of itself.
struct HookData {
  std::uint64_t window_id;  // it serves the document this window holds now
  bool key_from_caller;     // the test build's raw hook: the caller gives the key
};

// call(command, body, done) of the bridge script, or the raw hook's call(key, command, body, done):
// body is JSON text or a Uint8Array / ArrayBuffer.
void hook_call(GPtrArray* args, gpointer data) {
  const auto* hook = static_cast<HookData*>(data);
  const guint first = hook->key_from_caller ? 1 : 0;  // the command's place
  auto* done = args->len >= first + 3 ? static_cast<JSCValue*>(args->pdata[first + 2]) : nullptr;
  FrameContext* context = extension->contexts.find_window(hook->window_id);
  if (context && context->asleep) {
    // Its document sleeps in the back/forward cache (a page kept a reference to it): it
    // is not what the user sees, and it calls again once it shows.
    if (done && jsc_value_is_function(done)) reject_hidden(done);
    return;
  }
  WebKitFrame* frame = context ? extension->contexts.current_frame(*context) : nullptr;
  if (!frame) {
    // The document that owned this hook is gone (a page kept a reference to it).
    if (done && jsc_value_is_function(done)) reject_gone(done);
    return;
  }
  const std::uint64_t context_id = context->id;
  JSCContext* js = context->js;

  if (!done || !jsc_value_is_function(done)) {
    g_object_unref(frame);
    jsc_context_throw(js, hook->key_from_caller ? "a call needs a key, a command, a body and an answer function"
                                                : "a call needs a command, a body and an answer function");
    return;
  }
  auto* body = static_cast<JSCValue*>(args->pdata[first + 1]);
  std::string given_key, command;
  bool body_ok = (!hook->key_from_caller || exact_text(js, static_cast<JSCValue*>(args->pdata[0]),
                                                       wire::kMaxKeyBytes, "the key", &given_key)) &&
                 exact_text(js, static_cast<JSCValue*>(args->pdata[first]), wire::kMaxCommandBytes, "the command",
                            &command);
  const std::string& key = hook->key_from_caller ? given_key : extension->key;
  char* json = nullptr;
  const void* bytes = nullptr;
  gsize byte_count = 0;
  bool is_bytes = false;
  if (body_ok && jsc_value_is_string(body)) {
    json = arguments_text(js, body);
    body_ok = json != nullptr;
  } else if (body_ok && jsc_value_is_typed_array(body) &&
             jsc_value_typed_array_get_type(body) == JSC_TYPED_ARRAY_UINT8) {
    is_bytes = true;
    bytes = jsc_value_typed_array_get_data(body, &byte_count);
  } else if (body_ok && jsc_value_is_array_buffer(body)) {
    is_bytes = true;
    bytes = jsc_value_array_buffer_get_data(body, &byte_count);
  } else if (body_ok) {
    jsc_context_throw(js, "the arguments must be JSON text, a Uint8Array or an ArrayBuffer");
    body_ok = false;
  }
  if (body_ok && is_bytes && byte_count > wire::kMaxRawBytes) {
    jsc_context_throw(js, "the arguments are too long");
    body_ok = false;
  }

  if (body_ok) {
    const CallingDocument document = calling_document(*context, frame);
    const std::string& url = document.url;
    WebKitWebPage* page = webkit_web_extension_get_page(extension->webkit, context->page_id);
    if (url.size() > wire::kMaxFrameUriBytes) {
      // No real page's address is this long; the program would not read the call.
      reject_now(done, "the calling document's address is longer than " + std::to_string(wire::kMaxFrameUriBytes) +
                           " bytes");
    } else if (!page) {
      reject_gone(done);
    } else {
      // The call message (wire::kCallType), built from its parts: no format to read.
      GVariant* parts[] = {
          g_variant_new_uint64(context_id),
          bytes_variant(key),
          bytes_variant(command),
          g_variant_new_string(url.c_str()),
          g_variant_new_boolean(is_bytes),
          g_variant_new_string(json ? json : ""),
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes ? bytes : "", bytes ? byte_count : 0, 1),
          g_variant_new_boolean(document.opaque_origin),
      };
      GVariant* params = g_variant_new_tuple(parts, G_N_ELEMENTS(parts));
      auto* pending = new PendingCall{context_id, JSC_VALUE(g_object_ref(done))};
      webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kCallMessage, params), nullptr,
                                           answer_page, pending);
    }
  }
  g_free(json);
  g_object_unref(frame);
}

// hook.receive(fn): the page's channel receiver; only the first one counts.
void hook_receive(GPtrArray* args, gpointer data) {
  FrameContext* context = extension->contexts.find_window(*static_cast<std::uint64_t*>(data));
  if (!context || context->receiver || args->len < 1) return;
  auto* fn = static_cast<JSCValue*>(args->pdata[0]);
  if (jsc_value_is_function(fn)) context->receiver = JSC_VALUE(g_object_ref(fn));
}

void free_context_id(gpointer data) { delete static_cast<std::uint64_t*>(data); }
void free_hook_data(gpointer data) { delete static_cast<HookData*>(data); }

JSCValue* call_function(JSCContext* js, std::uint64_t window_id, bool key_from_caller) {
  return jsc_value_new_function_variadic(js, "call", G_CALLBACK(hook_call), new HookData{window_id, key_from_caller},
                                         free_hook_data, G_TYPE_NONE);
}

// A native function that knows the id of the window it was made for.
JSCValue* hook_function(JSCContext* js, const char* name, GCallback callback, std::uint64_t window_id) {
  return jsc_value_new_function_variadic(js, name, callback, new std::uint64_t(window_id), free_context_id,
                                         G_TYPE_NONE);
}

JSCValue* receive_function(JSCContext* js, std::uint64_t window_id) {
  return hook_function(js, "receive", G_CALLBACK(hook_receive), window_id);
}

// Writes why the bridge script failed in a window, when it did; clears the exception.
void report_exception(JSCContext* js, const char* what) {
  if (JSCException* exception = jsc_context_get_exception(js)) {
    char* text = jsc_exception_report(exception);
    std::fprintf(stderr, "tamvo web extension: %s: %s\n", what, text ? text : "");
    g_free(text);
  }
  jsc_context_clear_exception(js);
}

// Runs the bridge script in a new window of the page world, with the hook functions of the
// window as its arguments: no global ever holds them.
void install_bridge(JSCContext* js, std::uint64_t window_id) {
  JSCValue* script = jsc_context_evaluate_with_source_uri(js, extension->bridge_script.c_str(),
                                                          static_cast<gssize>(extension->bridge_script.size()),
                                                          "tamvo-bridge://page-api.js", 1);
  if (!script || jsc_context_get_exception(js) || !jsc_value_is_function(script)) {
    report_exception(js, "the bridge script did not load");
    if (script) g_object_unref(script);
    return;
  }
  JSCValue* call = call_function(js, window_id, false);
  JSCValue* receive = receive_function(js, window_id);
  JSCValue* ignored = jsc_value_function_call(script, JSC_TYPE_VALUE, call, JSC_TYPE_VALUE, receive, G_TYPE_NONE);
  report_exception(js, "a page script failed");
  if (ignored) g_object_unref(ignored);
  g_object_unref(receive);
  g_object_unref(call);
  g_object_unref(script);

#ifdef TAMVO_TEST_HOSTS
  // Test builds only: test pages send calls with a key of their own through this hook. It
  // gives them nothing the page API does not, and the page API does not depend on it.
  constexpr auto kFixed = static_cast<JSCValuePropertyFlags>(0);  // neither writable nor configurable
  JSCValue* raw = jsc_value_new_object(js, nullptr, nullptr);
  JSCValue* raw_call = call_function(js, window_id, true);
  jsc_value_object_define_property_data(raw, "call", kFixed, raw_call);
  JSCValue* global = jsc_context_get_global_object(js);
  jsc_value_object_define_property_data(global, wire::kTestRawHookName, kFixed, raw);
  jsc_context_clear_exception(js);
  g_object_unref(global);
  g_object_unref(raw_call);
  g_object_unref(raw);
#endif
}

void frame_destroyed(gpointer data, GObject*) {
  const auto* ids = static_cast<std::pair<std::uint64_t, std::uint64_t>*>(data);  // page id, frame id
  if (extension) {
    for (std::uint64_t id : extension->contexts.forget_frame(ids->second)) send_context_gone(ids->first, id);
  }
  delete ids;
}

// Hands a channel message to the document's receiver.
void deliver_channel(FrameContext& context, std::uint64_t channel, std::uint64_t index, bool must_fetch,
                     const char* json) {
  JSCContext* js = context.js;
  JSCValue* value = must_fetch ? jsc_value_new_undefined(js) : jsc_value_new_from_json(js, json);
  if (!value || jsc_context_get_exception(js)) {
    jsc_context_clear_exception(js);
    if (value) g_object_unref(value);
    value = jsc_value_new_null(js);
  }
  JSCValue* ignored = jsc_value_function_call(context.receiver, G_TYPE_DOUBLE, static_cast<double>(channel),
                                              G_TYPE_DOUBLE, static_cast<double>(index), G_TYPE_BOOLEAN, must_fetch,
                                              JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (ignored) g_object_unref(ignored);
  jsc_context_clear_exception(js);
  g_object_unref(value);
}

// pagehide with persisted true: the document goes to sleep in the back/forward cache.
// It stays live for the program, which is told it no longer shows.
void document_sleeps(GPtrArray*, gpointer data) {
  FrameContext* context = extension->contexts.find_window(*static_cast<std::uint64_t*>(data));
  if (!context || context->asleep) return;
  const std::uint64_t id = context->id, page_id = context->page_id;
  // It sleeps with the page of its top frame: WebKit caches the whole page, which still shows
  // its top document while its documents go to sleep.
  std::uint64_t top = id;
  if (WebKitWebPage* page = webkit_web_extension_get_page(extension->webkit, page_id)) {
    if (WebKitFrame* main = webkit_web_page_get_main_frame(page)) {
      if (std::uint64_t shown = extension->contexts.shown_in(webkit_frame_get_id(main))) top = shown;
    }
  }
  send_to_view(page_id, wire::kContextShowsMessage, g_variant_new(wire::kContextShowsType, id, FALSE));
  for (std::uint64_t forgotten : extension->contexts.sleep(id, top)) send_context_gone(page_id, forgotten);
}

// pageshow with persisted true: the document shows again, with its channels and listeners;
// what came for it while it slept goes to it now, in order. One that was not kept (too much
// came for it, or too many slept) is gone for the program: it is loaded afresh.
void document_wakes(GPtrArray*, gpointer data) {
  FrameContext* context = extension->contexts.find_window(*static_cast<std::uint64_t*>(data));
  const std::uint64_t id = context ? context->id : 0;
  std::uint64_t replaced = 0;
  std::vector<HeldDelivery> held;
  if (!extension->contexts.wake(id, &replaced, &held)) {
    if (context && !context->asleep) return;  // it was not asleep
    JSCContext* js = jsc_context_get_current();
    if (js) {
      JSCValue* done = jsc_context_evaluate(js, "location.reload()", -1);
      if (done) g_object_unref(done);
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

// Follows the window's pagehide and pageshow in the extension's own world, where page
// scripts cannot remove the listeners; capturing, and added before any page script runs,
// they run before any of the page's own, which cannot stop them. Only the browser's own
// events count: page code may dispatch events of these names too (isTrusted false, which
// no page code can change). A window kept for its next document is followed once: the
// listeners it may still have from its first document are taken off (this world's global
// holds them; no page script runs here).
void follow_document_life(WebKitFrame* frame, std::uint64_t window_id) {
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, extension->reader_world);
  if (!js) return;
  JSCValue* follow = jsc_context_evaluate(
      js,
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
      -1);
  if (follow && jsc_value_is_function(follow)) {
    JSCValue* sleeps = hook_function(js, "sleeps", G_CALLBACK(document_sleeps), window_id);
    JSCValue* wakes = hook_function(js, "wakes", G_CALLBACK(document_wakes), window_id);
    JSCValue* ignored = jsc_value_function_call(follow, JSC_TYPE_VALUE, sleeps, JSC_TYPE_VALUE, wakes, G_TYPE_NONE);
    if (ignored) g_object_unref(ignored);
    g_object_unref(wakes);
    g_object_unref(sleeps);
  }
  jsc_context_clear_exception(js);
  if (follow) g_object_unref(follow);
  g_object_unref(js);
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!js) return;
  std::uint64_t id = 0;
  bool kept_window = false;
  const std::uint64_t replaced = extension->contexts.replace(page, frame, js, &id, &kept_window);
  // Before any call of it: the program serves the documents it heard begin.
  send_to_view(webkit_web_page_get_id(page), wire::kContextBegunMessage, g_variant_new(wire::kContextBegunType, id));
  const std::uint64_t window_id = extension->contexts.find(id)->window_id;
  follow_document_life(frame, window_id);
  send_context_gone(webkit_web_page_get_id(page), replaced);
  if (extension->contexts.follow_frame(webkit_frame_get_id(frame))) {
    // First context of this frame: follow the frame's end.
    g_object_weak_ref(G_OBJECT(frame), frame_destroyed,
                      new std::pair<std::uint64_t, std::uint64_t>(webkit_web_page_get_id(page),
                                                                  webkit_frame_get_id(frame)));
  }

  // A window kept for the next document of its frame keeps its page API, now bound to that
  // document: the bridge script never runs again in a window whose global page code may have
  // changed (the first document's, or another page's that reached it before it loaded).
  if (!kept_window) install_bridge(js, window_id);
  g_object_unref(js);
}

// A message from the program: whether the extension runs here, or a channel message for one of
// this page's contexts.
gboolean page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kExtensionHereMessage) == 0) {
    webkit_user_message_send_reply(message, webkit_user_message_new(wire::kExtensionHereMessage, nullptr));
    return TRUE;
  }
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
  if (context->asleep) {
    // It goes to the document when it shows again.
    hold_for_sleeper(*context, HeldDelivery{nullptr, false, must_fetch ? std::string() : std::string(json), channel,
                                            index, must_fetch != FALSE});
    return TRUE;
  }
  WebKitFrame* frame = extension->contexts.current_frame(*context);
  if (!frame) return TRUE;
  deliver_channel(*context, channel, index, must_fetch != FALSE, json);
  g_object_unref(frame);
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
  extension = new Extension{webkit, key, script, {}, webkit_script_world_new()};
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
  g_signal_connect(webkit, "page-created", G_CALLBACK(page_created), nullptr);
}
