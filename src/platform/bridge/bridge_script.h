#pragma once
// The bridge's own page code and the page API scripts, as one function that the
// web-process extension runs in each new window of a page's script world.

#include <string>
#include <string_view>
#include <vector>

namespace tamvo::bridge {

/// The text of a function expression `(nativeCall, nativeReceive)`. The extension
/// evaluates it in a window's page world as soon as the window object is made, before
/// any script of the page, and calls it with the frame's native hook functions: they
/// stay in its closure and are never put on a global. It runs `page_scripts` in turn,
/// each with the key-less `__TAMVO_IPC__` {invoke(command, body), setReceiver(fn)}
/// as a parameter of its own (no global holds it), and throws the first error that a
/// page script threw once all have run.
std::string make_bridge_script(const std::vector<std::string_view>& page_scripts);

}  // namespace tamvo::bridge
