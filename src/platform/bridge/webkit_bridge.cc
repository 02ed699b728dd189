// The bridge on WebKitGTK: the start data of the web-process extension (which runs the
// page code in every frame), the signals of the attached web views, and the plugins.
// The messages of the web processes are routed in message_routing.cc.

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "core/panic.h"
#include "platform/bridge/acl_route.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_script.h"
#include "platform/bridge/bridge_state.h"
#include "platform/bridge/extension_check.h"
#include "platform/bridge/invocation_key.h"
#include "platform/bridge/messages.h"
#include "platform/plugins/event_plugin.h"
#include "platform/plugins/window_plugin.h"

namespace tamvo::bridge {
namespace {

std::string executable_dir() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : exe.parent_path().string();
}

struct ViewLink {
  std::weak_ptr<State> state;
  std::uint64_t webview_id;
};

// Asks the page's web process, at each committed load, whether the extension runs there; a
// message nobody handles means it does not. Said once: every page after it lacks it too.
void ask_for_extension(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto state = static_cast<ViewLink*>(data)->state.lock();
  if (event != WEBKIT_LOAD_COMMITTED || !state || state->told_extension_missing) return;
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(wire::kExtensionHereMessage, nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ViewLink> link(static_cast<ViewLink*>(data));
        GError* error = nullptr;
        WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (reply) g_object_unref(reply);
        const bool missing = error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR,
                                                      WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
        if (error) g_error_free(error);
        auto state = link->state.lock();
        if (!missing || !state || state->told_extension_missing) return;
        state->told_extension_missing = true;
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(source));
        write_stderr_line(extension_missing_notice(uri ? uri : "", state->extension_dir));
      },
      new ViewLink{static_cast<ViewLink*>(data)->state, static_cast<ViewLink*>(data)->webview_id});
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* link = static_cast<ViewLink*>(data);
  auto state = link->state.lock();
  const char* name = webkit_user_message_get_name(message);
  if (!state || !name || !g_str_has_prefix(name, "tamvo.")) return FALSE;
  state->on_message(link->webview_id, message,
                    decode_web_process_message(name, webkit_user_message_get_parameters(message)));
  return TRUE;
}

class WebKitBridge final : public Bridge {
 public:
  explicit WebKitBridge(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void configure_context(WebKitWebContext* context) override {
    const std::string dir =
        state_->config.extension_dir.empty() ? executable_dir() + "/web-extension" : state_->config.extension_dir;
    state_->extension_dir = dir;
    webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    // The key goes to the extension only, which adds it to each call; no page code ever holds it.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new(wire::kStartDataType, wire::kProtocol, state_->key.c_str(), state_->script.c_str()));
  }

  void attach(WebKitWebView* view, WebviewIdentity identity) override {
    const std::uint64_t id = identity.id;
    state_->views.add(view, std::move(identity));
    g_signal_connect_data(
        view, "user-message-received", G_CALLBACK(on_user_message), new ViewLink{state_, id},
        [](gpointer data, GClosure*) { delete static_cast<ViewLink*>(data); }, GConnectFlags(0));
    g_signal_connect_data(
        view, "load-changed", G_CALLBACK(ask_for_extension), new ViewLink{state_, id},
        [](gpointer data, GClosure*) { delete static_cast<ViewLink*>(data); }, GConnectFlags(0));
    g_signal_connect_data(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
          auto* link = static_cast<ViewLink*>(data);
          if (auto state = link->state.lock()) state->process_gone(link->webview_id);
        }),
        new ViewLink{state_, id}, [](gpointer data, GClosure*) { delete static_cast<ViewLink*>(data); },
        GConnectFlags(0));
    // A web view that goes away without being detached is forgotten all the same.
    g_object_weak_ref(
        G_OBJECT(view),
        [](gpointer data, GObject*) {
          auto* link = static_cast<ViewLink*>(data);
          if (auto state = link->state.lock()) state->detach(link->webview_id);
          delete link;
        },
        new ViewLink{state_, id});
  }

  void detach(std::uint64_t webview_id) override { state_->detach(webview_id); }

  void register_plugin(std::unique_ptr<Plugin> plugin) override {
    if (!state_->dispatcher->add_plugin(std::move(plugin))) panic("valid plugin");
  }

  Expected<bool> initialize_plugins(const nlohmann::json& plugin_settings) override {
    for (Plugin* plugin : state_->dispatcher->plugins()) {
      const std::string name = plugin->name();
      nlohmann::json entry;
      if (plugin_settings.is_object() && plugin_settings.contains(name)) entry = plugin_settings.at(name);
      auto done = plugin->initialize(entry, state_->config.app);
      if (!done) return Error{"plugin \"" + name + "\" failed to initialise: " + done.error()};
    }
    return true;
  }

  bool emit_to_pages(std::string_view event, const std::string& payload_json) override {
    if (!plugins::is_valid_event_name(event) || !nlohmann::json::accept(payload_json)) return false;
    state_->listeners->emit(event, payload_json);
    return true;
  }

 private:
  std::shared_ptr<State> state_;
};

#ifdef TAMVO_TEST_HOSTS
// Test builds only: SIGUSR2 emits "tamvo-test:ping" {"count": n, "listeners": m} to the
// listening pages, so that tests can see events travel from the program to the pages
// and how many listeners the program holds (m, counted before the ping goes out).
void install_test_emitter(const std::shared_ptr<State>& state, Bridge* bridge) {
  struct Emitter {
    Bridge* bridge;
    plugins::EventListeners* listeners;
    int count = 0;
  };
  state->test_signal_source = g_unix_signal_add_full(
      G_PRIORITY_DEFAULT, SIGUSR2,  // SIGUSR1 belongs to JavaScriptCore's collector
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Emitter*>(data);
        e->bridge->emit_to_pages("tamvo-test:ping", "{\"count\":" + std::to_string(++e->count) +
                                                        ",\"listeners\":" + std::to_string(e->listeners->size()) + "}");
        return G_SOURCE_CONTINUE;
      },
      new Emitter{bridge, state->listeners.get()}, [](gpointer data) { delete static_cast<Emitter*>(data); });
}
#endif

}  // namespace

std::unique_ptr<Bridge> Bridge::create(BridgeConfig config) {
  auto key = make_invocation_key();
  if (!key) fatal("failed to create the invocation key: " + key.error());

  auto state = std::make_shared<State>();
  state->config = std::move(config);
  state->key = std::move(*key);
  state->script = make_bridge_script(state->config.page_scripts);
  state->dispatcher = std::make_unique<CallDispatcher>(CallDispatcher::Options{
      make_acl_decision(state->config.authority, state->key, state->config.frontend_url,
                        state->config.registered_schemes),
      state->config.invoke_handler, write_stderr_line});
  state->dispatcher->add_plugin(plugins::make_event_plugin(state->listeners));
  state->dispatcher->add_plugin(plugins::make_window_plugin(state->config.app));

  auto bridge = std::make_unique<WebKitBridge>(state);
#ifdef TAMVO_TEST_HOSTS
  install_test_emitter(state, bridge.get());
#endif
  return bridge;
}

bool Bridge::is_valid_event_name(std::string_view event) { return plugins::is_valid_event_name(event); }

}  // namespace tamvo::bridge
