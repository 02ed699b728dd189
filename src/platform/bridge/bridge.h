#pragma once
// The UI-process side of the page-to-native command bridge.
//
// The window layer creates one Bridge before any web view, lets it configure
// the web context, and attaches every web view it creates. The bridge hands its
// web-process extension the page scripts and this run's invocation key (the
// extension runs the scripts in every frame and adds the key to every call),
// receives the calls, decides them (invocation key, permissions) and hands them
// to a plugin or to the program's invoke handler, and delivers events to pages.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.h"
#include "core/invocation.h"
#include "core/plugin.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tamvo::acl {
struct PermissionAuthority;
}

namespace tamvo::bridge {

/// Who a web view is, as the window layer knows it.
struct WebviewIdentity {
  std::uint64_t id = 0;
  std::string label;
  std::string window_label;
  bool is_page_window = false;  // its window holds exactly this one web view, labelled like it
};

struct BridgeConfig {
  const acl::PermissionAuthority* authority = nullptr;  // lives as long as the process
  std::string frontend_url;                             // the page of the window "main"
  std::vector<std::string_view> page_scripts;           // run in turn after the bridge's own, in every new window
  /// The program's invoke handler; false: the command is not the program's.
  std::function<bool(CommandInvocation)> invoke_handler;
  ApplicationHandle app;
  /// The web-process extension's folder; empty: "web-extension" beside the executable.
  std::string extension_dir;
  /// Custom URL schemes registered with the web views; their pages count as local. The program registers none.
  std::vector<std::string> registered_schemes;
};

class Bridge {
 public:
  virtual ~Bridge() = default;

  /// Creates the bridge and its per-run invocation key; ends start-up with
  /// status 101 when the system random source fails. Call on the main thread.
  /// Registers the platform's own "event" and "window" plugins.
  static std::unique_ptr<Bridge> create(BridgeConfig config);

  /// Points the web context at the web-process extension; call before the first web view.
  virtual void configure_context(WebKitWebContext* context) = 0;

  /// Attaches a web view the platform created, before its first load.
  virtual void attach(WebKitWebView* view, WebviewIdentity identity) = 0;

  /// Forgets a web view that is being destroyed.
  virtual void detach(std::uint64_t webview_id) = 0;

  /// Registers a plugin; its name must not be taken. Panics "valid plugin" when it is taken or reserved.
  virtual void register_plugin(std::unique_ptr<Plugin> plugin) = 0;

  /// Initialises every registered plugin with its settings entry (see Plugin::initialize).
  virtual Expected<bool> initialize_plugins(const nlohmann::json& plugin_settings) = 0;

  /// Delivers an event to every page that listens to it. Any thread.
  virtual bool emit_to_pages(std::string_view event, const std::string& payload_json) = 0;

  /// Whether the event name is one the bridge accepts: ASCII letters, digits, "-", "/", ":", "_".
  static bool is_valid_event_name(std::string_view event);
};

}  // namespace tamvo::bridge
