#pragma once
// What the parts of the web extension share: the one extension of this web
// process, the messages it sends to the program's view, and the native hook
// functions that know the window they were made for. Web-process main thread only.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/web_extension/frame_contexts.h"

namespace tamvo::web_extension {

struct Extension {
  WebKitWebExtension* webkit = nullptr;
  std::string key;            // this run's invocation key
  std::string bridge_script;  // a function expression, run in each new window of the page world
  FrameContexts contexts;
  // A script world of the extension's own, where it reads what documents are:
  // page scripts never run there, so they cannot redefine what it reads.
  WebKitScriptWorld* reader_world = nullptr;
  // The id of each page's main frame, as its last window was made.
  std::unordered_map<std::uint64_t, std::uint64_t> main_frames;
};

/// Null until the extension starts with the start data of this build.
extern Extension* extension;

/// Sends a message to the view of the page; `params` (floating) is dropped when the page is gone.
void send_to_view(std::uint64_t page_id, const char* name, GVariant* params);
/// Tells the program that a context is gone; nothing for id 0.
void send_context_gone(std::uint64_t page_id, std::uint64_t context_id);
/// Keeps a delivery for a sleeping document; one over its bound is forgotten, and gone for the program.
void hold_for_sleeper(FrameContext& context, HeldDelivery delivery);

/// A native function that knows the id of the window it was made for (a new reference).
JSCValue* hook_function(JSCContext* js, const char* name, GCallback callback, std::uint64_t window_id);
/// The window id that a hook_function was made with.
inline std::uint64_t hook_window(gpointer data) { return *static_cast<std::uint64_t*>(data); }

}  // namespace tamvo::web_extension
