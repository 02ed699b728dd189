#pragma once
// Reads the arguments of a page call: the key and the command as exact text,
// and the body as JSON text or bytes. Each reader throws a JavaScript error in
// the call's context when it refuses. Web-process main thread only.

#include <jsc/jsc.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tamvo::web_extension {

struct FreeText {
  void operator()(char* text) const { g_free(text); }
};

/// The body of a call: JSON text, or the bytes of a Uint8Array or ArrayBuffer (the page's own
/// memory, valid while the call runs).
struct CallBody {
  bool is_bytes = false;
  std::unique_ptr<char, FreeText> json;  // when it is JSON text
  const void* bytes = nullptr;
  gsize byte_count = 0;
};

/// Reads a string argument whole, as UTF-8: a NUL character stays in it. False (with a
/// JavaScript error thrown) for another type, more than `limit` bytes, or a string that is
/// not valid Unicode.
bool exact_text(JSCContext* js, JSCValue* value, std::size_t limit, const char* what, std::string* out);

/// Reads the body argument; nothing (with a JavaScript error thrown) when it is of another
/// type, not valid UTF-8 text or over its limit.
std::optional<CallBody> read_body(JSCContext* js, JSCValue* body);

}  // namespace tamvo::web_extension
