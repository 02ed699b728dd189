#pragma once
// Decoding the messages that the web process sends to the bridge. The web
// process runs outside code, so every message is read defensively.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/expected.h"
#include "core/invocation.h"

typedef struct _GVariant GVariant;

namespace tamvo::bridge {

/// One page call as the web-process extension reported it.
struct IncomingCall {
  std::uint64_t context_id = 0;  // the calling frame's script context
  std::string key;               // the invocation key the page sent
  std::string command;           // UTF-8, whole: a NUL character is part of it
  std::string frame_uri;         // the URL of the calling document, read by the extension
  bool opaque_origin = false;    // the calling document's origin is opaque (a sandboxed document, for one)
  InvocationBody body;
  std::string body_problem;      // when not empty: why the body is unusable (the call's error, after the decision)
  std::string problem;           // when not empty: why the call cannot be served (its error, once its key is right)
};

/// A frame's script context begins: the document is live from now on.
struct ContextBegun {
  std::uint64_t context_id = 0;
};

/// A document went to sleep in the back/forward cache (`shows` false) or shows again.
struct ContextShows {
  std::uint64_t context_id = 0;
  bool shows = false;
};

/// A frame's script context is gone; its channels and listeners go with it.
struct ContextGone {
  std::uint64_t context_id = 0;
};

/// A message that cannot be read. `reason` names no key. A call message among
/// them (`is_call`) is answered with it: it can come from no document of a live frame.
struct Malformed {
  std::string reason;
  bool is_call = false;
};

using WebProcessMessage = std::variant<IncomingCall, ContextBegun, ContextShows, ContextGone, Malformed>;

/// Decodes one message by its name and parameters (which may be null or of any type).
WebProcessMessage decode_web_process_message(std::string_view name, GVariant* parameters);

/// `text` with each byte of every sequence that is not UTF-8 replaced by U+FFFD, as GLib repairs
/// text; NUL characters stay.
std::string make_utf8_text(std::string_view text);

/// Parses a call's JSON text within the size and nesting limits; the error is the call's error text.
Expected<nlohmann::json> parse_call_json(std::string_view text);

}  // namespace tamvo::bridge
