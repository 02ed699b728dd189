// The bridge on WebKitGTK: the start data of the web-process extension (which runs the
// page code in every frame), calls from the extension, their answers, and channel
// messages to the pages.

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/bridge/acl_route.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_script.h"
#include "platform/bridge/call_dispatcher.h"
#include "platform/bridge/channel_queue.h"
#include "platform/bridge/document_contexts.h"
#include "platform/bridge/extension_check.h"
#include "platform/bridge/invocation_key.h"
#include "platform/bridge/messages.h"
#include "platform/bridge/page_message.h"
#include "platform/core/panic.h"
#include "platform/plugins/event_listeners.h"
#include "platform/plugins/event_plugin.h"
#include "platform/plugins/plugin_args.h"
#include "platform/plugins/window_plugin.h"

namespace tamvo::bridge {
namespace {

void write_stderr_line(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string executable_dir() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : exe.parent_path().string();
}

constexpr const char* kViewDetached = "the calling web view is no longer attached to the program";

struct AttachedView {
  WebKitWebView* view = nullptr;
  WebviewIdentity identity;
  DocumentContexts documents;  // the live documents of the view's frames
};

class State : public std::enable_shared_from_this<State> {
 public:
  BridgeConfig config;
  std::string key;
  std::string script;
  std::thread::id main_thread = std::this_thread::get_id();
  std::shared_ptr<plugins::EventListeners> listeners = std::make_shared<plugins::EventListeners>();
  std::unique_ptr<CallDispatcher> dispatcher;
  ChannelQueue queue;

  // The web-view registry.
  std::mutex views_mutex;
  std::map<std::uint64_t, AttachedView> views;

  // Main thread only: calls waiting for their answer.
  struct PendingCall {
    WebKitUserMessage* message = nullptr;
    std::uint64_t webview_id = 0;
  };
  std::map<std::uint64_t, PendingCall> pending;
  std::uint64_t next_pending = 1;
  guint test_signal_source = 0;
  // Main thread only: the web-process extension's folder, and whether a page without it was told of.
  std::string extension_dir;
  bool told_extension_missing = false;

  ~State() {
    for (auto& [id, call] : pending) g_object_unref(call.message);
    if (test_signal_source) g_source_remove(test_signal_source);
  }

  // Runs `work` on the main thread: at once when called there.
  bool post(std::function<void()> work) {
    if (std::this_thread::get_id() == main_thread) {
      work();
      return true;
    }
    if (config.app) return config.app->post_to_main_thread(std::move(work));
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
  }

  // Answers a waiting call. Main thread.
  void reply(std::uint64_t id, bool ok, std::string body) {
    auto it = pending.find(id);
    if (it == pending.end()) return;
    send_reply(it->second.message, ok, std::move(body));
    g_object_unref(it->second.message);
    pending.erase(it);
  }

  // Answers a call message. Main thread.
  static void send_reply(WebKitUserMessage* message, bool ok, std::string body) {
    // An error text may hold a NUL character: the command's name as the page sent it.
    if (!is_utf8_text(body)) body = make_utf8_text(body);
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.data(), body.size(), 1);
    WebKitUserMessage* answer =
        webkit_user_message_new(wire::kReplyMessage, g_variant_new("(b@ay)", ok, bytes));
    webkit_user_message_send_reply(message, answer);
  }

  // Lets a waiting call go without any answer. Main thread.
  void forget(std::uint64_t id) {
    auto it = pending.find(id);
    if (it == pending.end()) return;
    g_object_unref(it->second.message);
    pending.erase(it);
  }

  // Asks the view's record of documents `query` (alive or shows) about one of them.
  bool ask_documents(std::uint64_t webview_id, std::uint64_t context_id,
                     bool (DocumentContexts::*query)(std::uint64_t) const) {
    std::lock_guard lock(views_mutex);
    auto it = views.find(webview_id);
    return it != views.end() && (it->second.documents.*query)(context_id);
  }
  bool context_alive(std::uint64_t webview_id, std::uint64_t context_id) {
    return ask_documents(webview_id, context_id, &DocumentContexts::alive);
  }
  // Whether the document shows in its frame: live, and not asleep in the back/forward cache.
  bool context_shows(std::uint64_t webview_id, std::uint64_t context_id) {
    return ask_documents(webview_id, context_id, &DocumentContexts::shows);
  }

  // Sends one channel message to the page, under the registry's lock. Main thread.
  void send_channel(std::uint64_t webview_id, std::uint64_t context_id, std::uint64_t channel, std::uint64_t index,
                    bool must_fetch, const std::string& json) {
    std::lock_guard lock(views_mutex);
    auto it = views.find(webview_id);
    if (it == views.end() || !it->second.documents.alive(context_id)) return;
    GVariant* params = g_variant_new(wire::kChannelType, context_id, channel, index, must_fetch, json.c_str());
    webkit_web_view_send_message_to_page(it->second.view, webkit_user_message_new(wire::kChannelMessage, params),
                                         nullptr, nullptr, nullptr);
  }

  void detach(std::uint64_t webview_id) {
    {
      std::lock_guard lock(views_mutex);
      views.erase(webview_id);
    }
    listeners->remove_webview(webview_id);
    queue.drop_webview(webview_id);
    std::erase_if(pending, [&](auto& entry) {
      if (entry.second.webview_id != webview_id) return false;
      // The page may outlive its place in the program for a moment: it hears why its call ends.
      send_reply(entry.second.message, false, kViewDetached);
      g_object_unref(entry.second.message);
      return true;
    });
  }

  // The view's web process ended: every context it had is gone with it.
  void process_gone(std::uint64_t webview_id) {
    {
      std::lock_guard lock(views_mutex);
      auto it = views.find(webview_id);
      if (it == views.end()) return;
      it->second.documents.end_all();
    }
    listeners->remove_webview(webview_id);
    queue.drop_webview(webview_id);
  }

  void on_message(std::uint64_t webview_id, WebKitUserMessage* message, WebProcessMessage decoded);
};

// One channel of one page: messages go out in order, each with its index.
class PageChannel final : public Channel {
 public:
  PageChannel(std::weak_ptr<State> state, std::uint64_t webview, std::uint64_t context, std::uint64_t id)
      : state_(std::move(state)), webview_(webview), context_(context), id_(id) {}

  std::uint64_t id() const override { return id_; }

  bool send(std::string json) override {
    auto state = state_.lock();
    if (!state || broken_.load()) return false;
    if (!nlohmann::json::accept(json)) return false;
    if (!state->context_alive(webview_, context_)) return false;
    std::lock_guard lock(order_);
    const std::uint64_t index = next_index_++;
    const bool must_fetch = json.size() > ChannelQueue::kInlineBytes;
    if (must_fetch) {
      // A missing index would hold up every later message of the channel: a refused one breaks it.
      if (!state->queue.put(ChannelSlot{webview_, context_, id_, index}, std::move(json))) {
        broken_ = true;
        return false;
      }
      json.clear();
    }
    const bool posted = state->post([weak = state_, webview = webview_, context = context_, channel = id_, index,
                                     must_fetch, json = std::move(json)] {
      if (auto s = weak.lock()) s->send_channel(webview, context, channel, index, must_fetch, json);
    });
    if (!posted) broken_ = true;
    return posted;
  }

 private:
  std::weak_ptr<State> state_;
  std::uint64_t webview_, context_, id_;
  std::mutex order_;
  std::uint64_t next_index_ = 0;
  std::atomic<bool> broken_{false};
};

// The resolver of one waiting call: its answer goes to the main thread. A
// resolver given up without an answer rejects the call rather than leave the page waiting.
InvocationResolver make_resolver(const std::shared_ptr<State>& state, std::uint64_t id, std::string command) {
  struct Guard {
    std::weak_ptr<State> state;
    std::uint64_t id;
    std::string command;
    std::atomic<bool> answered{false};
    ~Guard() {
      if (answered.load()) return;
      auto s = state.lock();
      if (!s) return;
      s->post([weak = state, id = id, text = "Command " + command + " ended without an answer"]() mutable {
        if (auto s = weak.lock()) s->reply(id, false, std::move(text));
      });
    }
  };
  auto guard = std::make_shared<Guard>();
  guard->state = state;
  guard->id = id;
  guard->command = std::move(command);
  return InvocationResolver([guard](bool ok, std::string body) {
    guard->answered = true;
    auto s = guard->state.lock();
    if (!s) return;
    s->post([weak = guard->state, id = guard->id, ok, body = std::move(body)]() mutable {
      if (auto s = weak.lock()) s->reply(id, ok, std::move(body));
    });
  });
}

// "plugin:__channel__|fetch" {channel, index}: a message that waits for the calling frame.
void fetch_channel_message(State& state, std::uint64_t webview_id, std::uint64_t context_id,
                           std::string_view command, const InvocationBody& body, const InvocationResolver& resolver) {
  if (command != "fetch") {
    resolver.reject("Command " + std::string(command) + " not found");
    return;
  }
  CommandInvocation args;
  args.command = "fetch";
  args.body = body;
  auto channel = plugins::get_int_arg(args, "channel", 0, static_cast<std::int64_t>(wire::kMaxPageNumber));
  if (!channel) return resolver.reject(channel.error());
  auto index = plugins::get_int_arg(args, "index", 0, static_cast<std::int64_t>(wire::kMaxPageNumber));
  if (!index) return resolver.reject(index.error());
  auto json = state.queue.take(ChannelSlot{webview_id, context_id, static_cast<std::uint64_t>(*channel),
                                           static_cast<std::uint64_t>(*index)});
  if (!json) {
    resolver.reject("no message of channel " + std::to_string(*channel) + " waits at index " +
                    std::to_string(*index));
    return;
  }
  resolver.resolve(std::move(*json));
}

void State::on_message(std::uint64_t webview_id, WebKitUserMessage* message, WebProcessMessage decoded) {
  if (auto* bad = std::get_if<Malformed>(&decoded)) {
    write_stderr_line("tamvo: could not read a message from the web process: " + bad->reason);
    if (bad->is_call) send_reply(message, false, "the program could not read the call: " + bad->reason);
    return;
  }
  if (auto* begun = std::get_if<ContextBegun>(&decoded)) {
    std::lock_guard lock(views_mutex);
    auto it = views.find(webview_id);
    if (it != views.end() && !it->second.documents.begin(begun->context_id)) {
      write_stderr_line("tamvo: a web process reports more live documents than a page can hold; "
                        "the calls of the new one are refused");
    }
    return;
  }
  if (auto* shows = std::get_if<ContextShows>(&decoded)) {
    std::lock_guard lock(views_mutex);
    auto it = views.find(webview_id);
    if (it != views.end()) it->second.documents.set_shows(shows->context_id, shows->shows);
    return;
  }
  if (auto* gone = std::get_if<ContextGone>(&decoded)) {
    {
      std::lock_guard lock(views_mutex);
      auto it = views.find(webview_id);
      if (it != views.end()) it->second.documents.end(gone->context_id);
    }
    listeners->remove_context(webview_id, gone->context_id);
    queue.drop_context(webview_id, gone->context_id);
    return;
  }

  auto& call = std::get<IncomingCall>(decoded);
  CallingWebview caller;
  {
    std::lock_guard lock(views_mutex);
    auto it = views.find(webview_id);
    if (it == views.end()) return send_reply(message, false, kViewDetached);
    // Every document is reported live before it can call; one that is not is gone. One kept
    // asleep in the back/forward cache is not what its window shows: none of its calls is
    // served (it calls again once it shows).
    if (!it->second.documents.shows(call.context_id)) {
      const bool asleep = it->second.documents.alive(call.context_id);
      return send_reply(message, false, asleep ? wire::kDocumentHiddenText : wire::kDocumentGoneText);
    }
    const WebviewIdentity& who = it->second.identity;
    caller = CallingWebview{who.id, who.label, who.window_label, who.is_page_window};
  }
  const std::uint64_t id = next_pending++;
  pending[id] = PendingCall{WEBKIT_USER_MESSAGE(g_object_ref(message)), webview_id};

  std::weak_ptr<State> weak = weak_from_this();
  const std::uint64_t context = call.context_id;
  caller.document_shows = [weak, webview_id, context] {
    auto s = weak.lock();
    return s && s->context_shows(webview_id, context);
  };
  ChannelOpener opener = [weak, webview_id, context](const std::string& text) -> std::shared_ptr<Channel> {
    auto channel = parse_channel_argument(text);
    if (!channel) return nullptr;
    return std::make_shared<PageChannel>(weak, webview_id, context, *channel);
  };
  // Used only while the call is dispatched: it refers to this frame's ids (no copy to allocate).
  const std::pair<std::uint64_t, std::uint64_t> ids{webview_id, context};
  const ChannelFetchFn fetch = [this, &ids](std::string_view command, const InvocationBody& body,
                                            const InvocationResolver& resolver) {
    fetch_channel_message(*this, ids.first, ids.second, command, body, resolver);
  };
  // Held here until a dropped call has been let go, so that its guard finds nothing to reject.
  const InvocationResolver resolver = make_resolver(shared_from_this(), id, call.command);

  bool handed_on = false;
  try {
    handed_on = dispatcher->dispatch(std::move(call), std::move(caller), resolver, std::move(opener), fetch);
  } catch (const std::exception& e) {
    // A panic in a command on the main thread ends the program, as everywhere on this thread.
    fatal(e);
  }
  if (!handed_on) forget(id);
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
    {
      std::lock_guard lock(state_->views_mutex);
      state_->views[id] = AttachedView{view, std::move(identity), {}};
    }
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
