#pragma once
// The hook call() of a window: reads a page call, adds what the program must
// know of the calling document and this run's key, and sends it to the
// program's view. Web-process main thread only.

#include <jsc/jsc.h>

#include <cstdint>

namespace tamvo::web_extension {

/// call(command, body, done) of the bridge script or, with `key_from_caller` (the test build's
/// raw hook), call(key, command, body, done). body is JSON text or a Uint8Array / ArrayBuffer.
JSCValue* call_function(JSCContext* js, std::uint64_t window_id, bool key_from_caller);

}  // namespace tamvo::web_extension
