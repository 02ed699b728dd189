#include "platform/bridge/bridge_script.h"

namespace tamvo::bridge {
namespace {

// Runs in a window object that is still new: no script of the page has run in it.
// What it captures (the hook's functions, Promise, Object) cannot be replaced later.
constexpr std::string_view kHead = R"JS((function (nativeCall, nativeReceive) {
  "use strict";
  var P = Promise, freeze = Object.freeze;
  var receiver = null;
  nativeReceive(function (channel, index, mustFetch, value) {
    if (receiver !== null) receiver(channel, index, mustFetch, value);
  });
  var ipc = freeze({
    // body: JSON text, or a Uint8Array or ArrayBuffer of raw bytes. Resolves with the answer, rejects with the error.
    invoke: function (command, body) {
      return new P(function (resolve, reject) {
        nativeCall(command, body, function (ok, value) {
          if (ok) resolve(value); else reject(value);
        });
      });
    },
    // The page API's receiver of channel messages; the first one stays.
    setReceiver: function (fn) {
      if (receiver === null && typeof fn === "function") receiver = fn;
    }
  });
  var failure = null;
)JS";

// Each page script in a function of its own, so that it sees only its parameter.
constexpr std::string_view kScriptStart = "  try { (function (__TAMVO_IPC__) {\n";
constexpr std::string_view kScriptEnd = "\n})(ipc); } catch (e) { if (failure === null) failure = e; }\n";
constexpr std::string_view kTail = "  if (failure !== null) throw failure;\n})\n";

}  // namespace

std::string make_bridge_script(const std::vector<std::string_view>& page_scripts) {
  std::string script(kHead);
  for (std::string_view page_script : page_scripts) {
    script += kScriptStart;
    script += page_script;
    script += kScriptEnd;
  }
  script += kTail;
  return script;
}

}  // namespace tamvo::bridge
