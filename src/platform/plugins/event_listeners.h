#pragma once
// The pages' event listeners: which page channel hears which event. Any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/invocation.h"

namespace tamvo::plugins {

/// The longest event name pages may use, in bytes.
inline constexpr std::size_t kMaxEventNameBytes = 1024;

/// Whether pages may use the event name: not empty, at most kMaxEventNameBytes long;
/// ASCII letters, digits, "-", "/", ":", "_" only.
bool is_valid_event_name(std::string_view event);

/// The JSON text a listener receives: {"event":…,"id":…,"payload":…}; `payload_json` is inserted as it is.
std::string event_envelope(std::string_view event, std::uint64_t listener_id, std::string_view payload_json);

class EventListeners {
 public:
  struct Listener {
    std::uint64_t id = 0;
    std::string event;
    std::uint64_t webview_id = 0;
    std::uint64_t context_id = 0;  // the document that listens
    std::shared_ptr<Channel> channel;
  };

  /// Adds a listener of the document `context_id` in that web view and returns its id (never 0).
  std::uint64_t add(std::string event, std::uint64_t webview_id, std::uint64_t context_id,
                    std::shared_ptr<Channel> channel);
  /// Removes the listener `id` of that event and web view; false when there is none.
  bool remove(std::uint64_t id, std::string_view event, std::uint64_t webview_id);
  /// Removes every listener of a web view.
  void remove_webview(std::uint64_t webview_id);
  /// Removes every listener of one document of a web view.
  void remove_context(std::uint64_t webview_id, std::uint64_t context_id);
  /// How many listeners there are.
  std::size_t size() const;
  /// The listeners of an event, in the order they were added.
  std::vector<Listener> of_event(std::string_view event) const;
  /// Sends the event to its listeners and forgets those whose page is gone; returns how many got it.
  std::size_t emit(std::string_view event, std::string_view payload_json);

 private:
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tamvo::plugins
