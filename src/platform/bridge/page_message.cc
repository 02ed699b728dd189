#include "platform/bridge/page_message.h"

#include <glib.h>

#include <algorithm>
#include <optional>

#include "platform/bridge/messages.h"

namespace tamvo::bridge {
namespace {

// The deepest nesting of arrays and objects in a JSON text; strings are skipped.
int json_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::string child_string(GVariant* tuple, std::size_t index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  gsize length = 0;
  const char* text = g_variant_get_string(child, &length);
  std::string value(text, length);
  g_variant_unref(child);
  return value;
}

std::string child_bytes(GVariant* tuple, std::size_t index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  gsize length = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(child, &length, 1));
  std::string value(data ? data : "", data ? length : 0);
  g_variant_unref(child);
  return value;
}

std::size_t child_bytes_length(GVariant* tuple, std::size_t index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  const std::size_t length = g_variant_n_children(child);
  g_variant_unref(child);
  return length;
}

std::size_t child_string_length(GVariant* tuple, std::size_t index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  gsize length = 0;
  g_variant_get_string(child, &length);
  g_variant_unref(child);
  return length;
}

std::string too_long(const char* what, std::size_t limit) {
  return std::string("the call's ") + what + " is longer than " + std::to_string(limit) + " bytes";
}

WebProcessMessage decode_call(GVariant* params) {
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kCallType))) {
    return Malformed{"a call message of the wrong shape", true};
  }
  IncomingCall call;
  GVariant* id = g_variant_get_child_value(params, 0);
  call.context_id = g_variant_get_uint64(id);
  g_variant_unref(id);
  // A key over the limit is no key of this run: the call goes on without one, to be dropped as such.
  if (child_bytes_length(params, 1) <= wire::kMaxKeyBytes) call.key = child_bytes(params, 1);
  if (child_bytes_length(params, 2) > wire::kMaxCommandBytes) {
    call.problem = too_long("command", wire::kMaxCommandBytes);
  } else {
    call.command = child_bytes(params, 2);
    if (!is_utf8_text(call.command)) {
      call.command.clear();
      call.problem = "the call's command is not valid UTF-8";
    }
  }
  if (child_string_length(params, 3) > wire::kMaxFrameUriBytes) {
    call.problem = "the calling document's address is longer than " + std::to_string(wire::kMaxFrameUriBytes) + " bytes";
  } else {
    call.frame_uri = child_string(params, 3);
  }
  GVariant* opaque = g_variant_get_child_value(params, 7);
  call.opaque_origin = g_variant_get_boolean(opaque);
  g_variant_unref(opaque);
  if (!call.problem.empty()) return call;

  GVariant* is_bytes = g_variant_get_child_value(params, 4);
  const bool bytes = g_variant_get_boolean(is_bytes);
  g_variant_unref(is_bytes);

  if (bytes) {
    GVariant* raw = g_variant_get_child_value(params, 6);
    gsize length = 0;
    const void* data = g_variant_get_fixed_array(raw, &length, 1);
    if (length > wire::kMaxRawBytes) {
      call.body = std::vector<std::uint8_t>{};
      call.body_problem = "the call's bytes are longer than " + std::to_string(wire::kMaxRawBytes) + " bytes";
    } else {
      const auto* begin = static_cast<const std::uint8_t*>(data);
      call.body = std::vector<std::uint8_t>(begin, begin + length);
    }
    g_variant_unref(raw);
    return call;
  }

  GVariant* json = g_variant_get_child_value(params, 5);
  gsize length = 0;
  const char* text = g_variant_get_string(json, &length);
  auto parsed = parse_call_json(std::string_view(text, length));
  g_variant_unref(json);
  if (parsed) {
    call.body = std::move(*parsed);
  } else {
    call.body = nlohmann::json();
    call.body_problem = parsed.error();
  }
  return call;
}

// The context id of a message that carries nothing else; null when it is of another shape.
std::optional<std::uint64_t> lone_context_id(GVariant* params) {
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) return std::nullopt;
  guint64 id = 0;
  g_variant_get(params, "(t)", &id);
  return id;
}

WebProcessMessage decode_context_shows(GVariant* params) {
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kContextShowsType))) {
    return Malformed{"a context message of the wrong shape"};
  }
  guint64 id = 0;
  gboolean shows = FALSE;
  g_variant_get(params, wire::kContextShowsType, &id, &shows);
  return ContextShows{id, shows != FALSE};
}

}  // namespace

bool is_utf8_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nul = std::min(text.find('\0', at), text.size());
    if (!g_utf8_validate(text.data() + at, static_cast<gssize>(nul - at), nullptr)) return false;
    at = nul + 1;
  }
  return true;
}

std::string make_utf8_text(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t nul = std::min(text.find('\0', at), text.size());
    char* valid = g_utf8_make_valid(text.data() + at, static_cast<gssize>(nul - at));
    out += valid;
    g_free(valid);
    if (nul < text.size()) out.push_back('\0');
    at = nul + 1;
  }
  return out;
}

Expected<nlohmann::json> parse_call_json(std::string_view text) {
  if (text.size() > wire::kMaxJsonBytes) {
    return Error{"the call's arguments are longer than " + std::to_string(wire::kMaxJsonBytes) + " bytes"};
  }
  if (json_depth(text) > wire::kMaxJsonDepth) {
    return Error{"the call's arguments are nested deeper than " + std::to_string(wire::kMaxJsonDepth) + " levels"};
  }
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error{"the call's arguments are not valid JSON"};
  return value;
}

WebProcessMessage decode_web_process_message(std::string_view name, GVariant* parameters) {
  if (name == wire::kCallMessage) return decode_call(parameters);
  static_assert(std::string_view(wire::kContextGoneType) == "(t)" && std::string_view(wire::kContextBegunType) == "(t)");
  if (name == wire::kContextGoneMessage || name == wire::kContextBegunMessage) {
    auto id = lone_context_id(parameters);
    if (!id) return Malformed{"a context message of the wrong shape"};
    if (name == wire::kContextGoneMessage) return ContextGone{*id};
    return ContextBegun{*id};
  }
  if (name == wire::kContextShowsMessage) return decode_context_shows(parameters);
  return Malformed{"a message of unknown name"};
}

}  // namespace tamvo::bridge
