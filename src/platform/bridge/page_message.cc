/*
 * Turns the name and GVariant parameters of one web-process message into a WebProcessMessage
 * alternative, checking each tuple's type before any child is read. A call is read part by part
 * through CallChildren. A wrong shape gives Malformed marked as a call. An over-long or non-UTF-8
 * command, or an over-long URL, becomes the call's problem text, and an unusable body becomes its
 * body_problem, so the call is still returned. JSON bodies pass a length limit and a bracket-depth
 * scan before they are parsed without exceptions.
 */
#include "platform/bridge/page_message.h"

#include <glib.h>

#include <algorithm>
#include <optional>

#include "core/utf8.h"
#include "platform/bridge/messages.h"

namespace tamvo::bridge {
namespace {

// The deepest nesting of arrays and objects in a JSON text; strings are skipped.
int json_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // A backslash escapes exactly one character, so an escaped quote does not end the string and
      // the brackets after it are still skipped.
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
      // Example: [1,{"a":[]}] reaches depth 3 at the inner [ and reports 3 even after every
      // bracket closes.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      // Stray closers can take depth below zero; only the maximum is returned, and the parser
      // refuses such unbalanced text afterwards.
      --depth;
    }
  }
  return deepest;
}

// The children of a call message, each taken out once.
class CallChildren {
 public:
  // The caller has already checked that the tuple is of kCallType, so each index below kCount
  // names a child; each reference taken here is released in the destructor.
  explicit CallChildren(GVariant* tuple) {
    for (std::size_t i = 0; i < kCount; ++i) children_[i] = g_variant_get_child_value(tuple, i);
  }
  ~CallChildren() {
    for (GVariant* child : children_) g_variant_unref(child);
  }
  CallChildren(const CallChildren&) = delete;
  CallChildren& operator=(const CallChildren&) = delete;

  std::uint64_t number(std::size_t index) const { return g_variant_get_uint64(children_[index]); }
  bool flag(std::size_t index) const { return g_variant_get_boolean(children_[index]) != FALSE; }
  // The views from text and bytes point into the children's data, so they are valid only while
  // this object lives and are copied into the call first.
  std::string_view text(std::size_t index) const {
    gsize length = 0;
    const char* data = g_variant_get_string(children_[index], &length);
    return {data, length};
  }
  std::string_view bytes(std::size_t index) const {
    gsize length = 0;
    // Element size 1 matches ay; a null data pointer, which an empty array may give, becomes an
    // empty view.
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(children_[index], &length, 1));
    return data ? std::string_view(data, length) : std::string_view();
  }

 private:
  static constexpr std::size_t kCount = wire::kCallPartCount;
  GVariant* children_[kCount] = {};
};

std::string too_long(const char* what, std::size_t limit) {
  return std::string("the call's ") + what + " is longer than " + std::to_string(limit) + " bytes";
}

WebProcessMessage decode_call(GVariant* params) {
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kCallType))) {
    return Malformed{"a call message of the wrong shape", true};
  }
  const CallChildren children(params);
  IncomingCall call;
  call.context_id = children.number(wire::kCallContextId);
  // A key over the limit is no key of this run: the call goes on without one, to be dropped as such.
  if (const std::string_view key = children.bytes(wire::kCallKey); key.size() <= wire::kMaxKeyBytes) call.key = key;
  // The command is checked before the URL, and an over-long URL overwrites the command's problem
  // text.
  if (const std::string_view command = children.bytes(wire::kCallCommand); command.size() > wire::kMaxCommandBytes) {
    call.problem = too_long("command", wire::kMaxCommandBytes);
  } else if (!is_valid_utf8(command)) {
    call.problem = "the call's command is not valid UTF-8";
  } else {
    call.command = command;
  }
  if (const std::string_view uri = children.text(wire::kCallUrl); uri.size() > wire::kMaxFrameUriBytes) {
    call.problem = "the calling document's address is longer than " + std::to_string(wire::kMaxFrameUriBytes) + " bytes";
  } else {
    call.frame_uri = uri;
  }
  call.opaque_origin = children.flag(wire::kCallOpaqueOrigin);
  // When there is any problem the body is not read: body keeps its default and body_problem stays
  // empty.
  if (!call.problem.empty()) return call;

  if (children.flag(wire::kCallBodyIsBytes)) {
    const std::string_view raw = children.bytes(wire::kCallBytes);
    if (raw.size() > wire::kMaxRawBytes) {
      // Even an oversized byte body is set to an empty vector, so body holds the byte form that
      // the call declared.
      call.body = std::vector<std::uint8_t>{};
      call.body_problem = "the call's bytes are longer than " + std::to_string(wire::kMaxRawBytes) + " bytes";
    } else {
      const auto* begin = reinterpret_cast<const std::uint8_t*>(raw.data());
      call.body = std::vector<std::uint8_t>(begin, begin + raw.size());
    }
    return call;
  }

  auto parsed = parse_call_json(children.text(wire::kCallJson));
  if (parsed) {
    call.body = std::move(*parsed);
  } else {
    // On failure body is still set to a null JSON value, and the reason moves to body_problem.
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

std::string make_utf8_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    if (step.valid) {
      out.append(text.substr(pos, step.length));
    } else {
      // An invalid step gives one U+FFFD for each byte it spans: the cut-off pair \xE2\x82 becomes
      // two replacements.
      for (std::size_t i = 0; i < step.length; ++i) out.append(kReplacementCharacter);
    }
    pos += step.length;
  }
  return out;
}

Expected<nlohmann::json> parse_call_json(std::string_view text) {
  // The length check comes first, so the depth scan never walks a text longer than the limit.
  if (text.size() > wire::kMaxJsonBytes) {
    return Error{"the call's arguments are longer than " + std::to_string(wire::kMaxJsonBytes) + " bytes"};
  }
  if (json_depth(text) > wire::kMaxJsonDepth) {
    return Error{"the call's arguments are nested deeper than " + std::to_string(wire::kMaxJsonDepth) + " levels"};
  }
  // With exceptions off, a parse error gives a discarded value instead of throwing; the next line
  // tests for it.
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
