#include "platform/bridge/bridge_script.h"

#include <nlohmann/json.hpp>

namespace tamvo::bridge {
namespace {

// Runs at document start, before any script of the page. What it captures
// (the hook's functions, Promise, Object) cannot be replaced by the page later.
// The key is only ever passed straight to the native hook.
constexpr std::string_view kScript = R"JS((function (key, hookName, rawHookName) {
  "use strict";
  var hook = window[hookName];
  if (!hook || typeof hook.call !== "function") return;
  try { delete window[hookName]; } catch (e) {}
  if (rawHookName) Object.defineProperty(window, rawHookName, { value: hook });
  var nativeCall = hook.call, nativeReceive = hook.receive;
  var P = Promise, define = Object.defineProperty, freeze = Object.freeze;
  var receiver = null;
  nativeReceive(function (channel, index, mustFetch, value) {
    if (receiver !== null) receiver(channel, index, mustFetch, value);
  });
  var ipc = freeze({
    // body: JSON text, or a Uint8Array of raw bytes. Resolves with the answer, rejects with the error.
    invoke: function (command, body) {
      return new P(function (resolve, reject) {
        nativeCall(key, command, body, function (ok, value) {
          if (ok) resolve(value); else reject(value);
        });
      });
    },
    // The page API's receiver of channel messages; the first one stays.
    setReceiver: function (fn) {
      if (receiver === null && typeof fn === "function") receiver = fn;
    }
  });
  define(window, "__TAMVO_IPC__", { value: ipc, configurable: true });
}))JS";

}  // namespace

std::string make_bridge_script(std::string_view key, std::string_view hook_name, std::string_view raw_hook_name) {
  std::string script(kScript);
  script += "(";
  script += nlohmann::json(std::string(key)).dump();
  script += ", ";
  script += nlohmann::json(std::string(hook_name)).dump();
  script += ", ";
  script += raw_hook_name.empty() ? "null" : nlohmann::json(std::string(raw_hook_name)).dump();
  script += ");\n";
  return script;
}

}  // namespace tamvo::bridge
