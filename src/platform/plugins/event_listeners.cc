/*
 * Keeps a list of event listeners, each tied to a web view, a context within it and a channel, and
 * delivers events to them as JSON envelopes. Every access to the list takes the mutex. add hands
 * out ids from a counter, and the remove functions drop one listener, all of a web view's
 * listeners, or all of one context's. emit copies the matching listeners under the lock and sends
 * outside it. It then drops every listener whose channel is null or whose send failed.
 */
#include "platform/plugins/event_listeners.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tamvo::plugins {

bool is_valid_event_name(std::string_view event) {
  // A name is 1 to kMaxEventNameBytes bytes of ASCII letters, digits and - / : _. Anything else,
  // non-ASCII bytes included, is refused.
  if (event.empty() || event.size() > kMaxEventNameBytes) return false;
  return std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::string event_envelope(std::string_view event, std::uint64_t listener_id, std::string_view payload_json) {
  std::string out = "{\"event\":";
  // The name is escaped as a JSON string, but the payload is inserted as it is and must already be
  // JSON. Example: event a, id 7 and payload {} give {"event":"a","id":7,"payload":{}}.
  out += nlohmann::json(std::string(event)).dump();
  out += ",\"id\":" + std::to_string(listener_id) + ",\"payload\":";
  out.append(payload_json);
  out += "}";
  return out;
}

std::uint64_t EventListeners::add(std::string event, std::uint64_t webview_id, std::uint64_t context_id,
                                  std::shared_ptr<Channel> channel) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{id, std::move(event), webview_id, context_id, std::move(channel)});
  return id;
}

bool EventListeners::remove(std::uint64_t id, std::string_view event, std::uint64_t webview_id) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    // A removal must name the same event and web view as the listener, not only its id; otherwise
    // nothing is removed and the answer is false.
    return l.id == id && l.event == event && l.webview_id == webview_id;
  });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void EventListeners::remove_webview(std::uint64_t webview_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_id == webview_id; });
}

void EventListeners::remove_context(std::uint64_t webview_id, std::uint64_t context_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_id == webview_id && l.context_id == context_id; });
}

std::size_t EventListeners::size() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

std::vector<EventListeners::Listener> EventListeners::of_event(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<Listener> out;
  for (const auto& l : listeners_) {
    if (l.event == event) out.push_back(l);
  }
  return out;
}

std::size_t EventListeners::emit(std::string_view event, std::string_view payload_json) {
  std::size_t delivered = 0;
  std::vector<std::uint64_t> gone;
  // Sent outside the lock: a channel may call back into the bridge.
  for (const auto& l : of_event(event)) {
    if (l.channel && l.channel->send(event_envelope(event, l.id, payload_json))) {
      ++delivered;
    } else {
      // A listener with a null channel or a failed send is removed for good, with no retry.
      gone.push_back(l.id);
    }
  }
  if (!gone.empty()) {
    std::lock_guard lock(mutex_);
    // Removal is by id under the lock again; a listener that was removed in the meantime is simply
    // not found.
    std::erase_if(listeners_, [&](const Listener& l) {
      return std::find(gone.begin(), gone.end(), l.id) != gone.end();
    });
  }
  return delivered;
}

}  // namespace tamvo::plugins
