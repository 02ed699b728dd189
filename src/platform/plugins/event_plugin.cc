/*
 * Serves the page commands "listen" and "unlisten" by checking the event name and arguments, then
 * adding or removing entries in a shared EventListeners registry. handle picks the command by
 * name, and both commands first go through read_event, so a bad name is refused before any other
 * argument is read. listen turns the "handler" text into a page channel through the invocation's
 * open_channel and answers the new listener id. unlisten answers null whether or not a listener
 * was removed. Any other command returns false and leaves the invocation unanswered.
 */
#include "platform/plugins/event_plugin.h"

#include <limits>

#include "core/args.h"
#include "platform/plugins/plugin_args.h"

namespace tamvo::plugins {
namespace {

constexpr const char* kInvalidName =
    "invalid event name: only ASCII letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed";
// Built once from kMaxEventNameBytes, so with 1024 the text reads "longer than 1024 bytes", as the
// tests expect.
const std::string kLongName =
    "invalid event name: longer than " + std::to_string(kMaxEventNameBytes) + " bytes";

class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(std::shared_ptr<EventListeners> listeners) : listeners_(std::move(listeners)) {}

  std::string name() const override { return "event"; }

  bool handle(std::string_view command, CommandInvocation invocation) override {
    if (command == "listen") {
      listen(invocation);
      return true;
    }
    if (command == "unlisten") {
      unlisten(invocation);
      return true;
    }
    return false;
  }

 private:
  // Reads the "event" argument and checks its name; false once the call has been refused.
  bool read_event(const CommandInvocation& invocation, std::string& event) {
    auto arg = get_string_arg(invocation, "event");
    if (!arg) {
      invocation.resolver.reject(arg.error());
      return false;
    }
    if (!is_valid_event_name(*arg)) {
      // is_valid_event_name answers only yes or no, so the size is checked again here to pick the
      // message: an over-long name gets kLongName even when its characters are also bad.
      invocation.resolver.reject(arg->size() > kMaxEventNameBytes ? kLongName : kInvalidName);
      return false;
    }
    event = std::move(*arg);
    return true;
  }

  void listen(const CommandInvocation& invocation) {
    std::string event;
    if (!read_event(invocation, event)) return;
    auto handler = get_string_arg(invocation, "handler");
    if (!handler) {
      invocation.resolver.reject(handler.error());
      return;
    }
    // open_channel may be unset; a missing opener and a handler text it does not accept both end
    // in the same "expected a channel of the calling page" refusal.
    std::shared_ptr<Channel> channel = invocation.open_channel ? invocation.open_channel(*handler) : nullptr;
    if (!channel) {
      invocation.resolver.reject(
          invalid_args_error(invocation.command, "handler", "expected a channel of the calling page"));
      return;
    }
    // The web view and document ids come from the invocation, not from the arguments, which is
    // what lets remove_webview and remove_context drop this listener later.
    const std::uint64_t id = listeners_->add(std::move(event), invocation.webview.id, invocation.context_id, std::move(channel));
    invocation.resolver.resolve(std::to_string(id));
  }

  void unlisten(const CommandInvocation& invocation) {
    std::string event;
    if (!read_event(invocation, event)) return;
    // The range starts at 1, matching add, which never returns id 0; a negative id or a string is
    // refused before remove is reached.
    auto id = get_int_arg(invocation, "eventId", 1, std::numeric_limits<std::int64_t>::max());
    if (!id) {
      invocation.resolver.reject(id.error());
      return;
    }
    // A listener that is already gone is no error: the page ends up not listening either way.
    listeners_->remove(static_cast<std::uint64_t>(*id), event, invocation.webview.id);
    invocation.resolver.resolve("null");
  }

  std::shared_ptr<EventListeners> listeners_;
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin(std::shared_ptr<EventListeners> listeners) {
  return std::make_unique<EventPlugin>(std::move(listeners));
}

}  // namespace tamvo::plugins
