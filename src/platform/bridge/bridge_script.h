#pragma once
// The bridge's own page script, injected into every frame before the page API scripts.

#include <string>
#include <string_view>

namespace tamvo::bridge {

/// The script that takes the extension's native hook `hook_name` off the frame's
/// global and offers the page API scripts a key-less `__TAMVO_IPC__`; `key` stays in its closure.
/// A non-empty `raw_hook_name` (test builds only) leaves the hook reachable under that name, so
/// that test pages can send calls with a key of their own.
std::string make_bridge_script(std::string_view key, std::string_view hook_name, std::string_view raw_hook_name = {});

}  // namespace tamvo::bridge
