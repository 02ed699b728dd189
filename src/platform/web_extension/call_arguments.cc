#include "platform/web_extension/call_arguments.h"

#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/bridge/messages.h"

namespace tamvo::web_extension {

namespace wire = tamvo::bridge::wire;

namespace {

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

}  // namespace

// JSC's own conversions to UTF-8 end the text at a NUL or at an unpaired surrogate,
// so the string goes through the engine's JSON form, which escapes both. A JSON
// form without any escape holds the text as it stands between its quotes (a
// command's usual case); any other is read by the JSON parser.
bool exact_text(JSCContext* js, JSCValue* value, std::size_t limit, const char* what, std::string* out) {
  if (!jsc_value_is_string(value)) {
    jsc_context_throw(js, (std::string(what) + " must be a string").c_str());
    return false;
  }
  const std::unique_ptr<char, FreeText> json(jsc_value_to_json(value, 0));
  const std::string_view form = json ? std::string_view(json.get()) : std::string_view();
  if (form.size() >= 2 && form.front() == '"' && form.back() == '"' && form.find('\\') == std::string_view::npos) {
    out->assign(form.substr(1, form.size() - 2));
  } else {
    nlohmann::json parsed = json ? nlohmann::json::parse(form, nullptr, /*allow_exceptions=*/false)
                                 : nlohmann::json(nlohmann::json::value_t::discarded);
    if (!parsed.is_string()) {
      jsc_context_clear_exception(js);
      jsc_context_throw(js, (std::string(what) + " is not valid text: it holds an unpaired surrogate").c_str());
      return false;
    }
    *out = parsed.get<std::string>();
  }
  jsc_context_clear_exception(js);
  if (out->size() > limit) {
    out->clear();
    jsc_context_throw(js, (std::string(what) + " is longer than " + std::to_string(limit) + " bytes").c_str());
    return false;
  }
  return true;
}

std::optional<CallBody> read_body(JSCContext* js, JSCValue* body) {
  CallBody read;
  if (jsc_value_is_string(body)) {
    read.json.reset(arguments_text(js, body));
    if (!read.json) return std::nullopt;
    return read;
  }
  if (jsc_value_is_typed_array(body) && jsc_value_typed_array_get_type(body) == JSC_TYPED_ARRAY_UINT8) {
    read.bytes = jsc_value_typed_array_get_data(body, &read.byte_count);
  } else if (jsc_value_is_array_buffer(body)) {
    read.bytes = jsc_value_array_buffer_get_data(body, &read.byte_count);
  } else {
    jsc_context_throw(js, "the arguments must be JSON text, a Uint8Array or an ArrayBuffer");
    return std::nullopt;
  }
  read.is_bytes = true;
  if (read.byte_count > wire::kMaxRawBytes) {
    jsc_context_throw(js, "the arguments are too long");
    return std::nullopt;
  }
  return read;
}

}  // namespace tamvo::web_extension
