// The messages of the web processes, routed: documents that begin, sleep, wake
// and end go to the view registry; calls go to the dispatcher, each with a
// resolver whose answer goes back on the main thread.

#include <atomic>
#include <exception>

#include "acl/decision.h"
#include "core/panic.h"
#include "platform/bridge/bridge_state.h"
#include "platform/bridge/messages.h"
#include "platform/bridge/page_channel.h"
#include "platform/plugins/plugin_args.h"

namespace tamvo::bridge {
namespace {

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
    resolver.reject(acl::command_not_found_error(command));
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

}  // namespace

void State::on_message(std::uint64_t webview_id, WebKitUserMessage* message, WebProcessMessage decoded) {
  if (auto* bad = std::get_if<Malformed>(&decoded)) {
    write_stderr_line("tamvo: could not read a message from the web process: " + bad->reason);
    if (bad->is_call) send_reply(message, false, "the program could not read the call: " + bad->reason);
    return;
  }
  if (auto* begun = std::get_if<ContextBegun>(&decoded)) {
    if (!views.begin(webview_id, begun->context_id)) {
      write_stderr_line("tamvo: a web process reports more live documents than a page can hold; "
                        "the calls of the new one are refused");
    }
    return;
  }
  if (auto* shows = std::get_if<ContextShows>(&decoded)) {
    views.set_shows(webview_id, shows->context_id, shows->shows);
    return;
  }
  if (auto* gone = std::get_if<ContextGone>(&decoded)) {
    views.end(webview_id, gone->context_id);
    listeners->remove_context(webview_id, gone->context_id);
    queue.drop_context(webview_id, gone->context_id);
    return;
  }

  auto& call = std::get<IncomingCall>(decoded);
  auto found = views.caller(webview_id, call.context_id);
  if (auto* refusal = std::get_if<const char*>(&found)) return send_reply(message, false, *refusal);
  CallingWebview caller = std::move(std::get<CallingWebview>(found));
  const std::uint64_t id = next_pending++;
  pending[id] = PendingCall{WEBKIT_USER_MESSAGE(g_object_ref(message)), webview_id};

  std::weak_ptr<State> weak = weak_from_this();
  const std::uint64_t context = call.context_id;
  caller.document_shows = [weak, webview_id, context] {
    auto s = weak.lock();
    return s && s->views.shows(webview_id, context);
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

}  // namespace tamvo::bridge
