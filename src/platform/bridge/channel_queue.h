#pragma once
// Page channels on the program's side: their argument text, and the large
// messages that wait for the page to fetch them. Any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace tamvo::bridge {

/// The channel id in a page's "__CHANNEL__:<id>" argument text; empty for any other text.
std::optional<std::uint64_t> parse_channel_argument(std::string_view text);

/// Where a channel message belongs: web view, frame context, channel, message index.
struct ChannelSlot {
  std::uint64_t webview_id = 0;
  std::uint64_t context_id = 0;
  std::uint64_t channel_id = 0;
  std::uint64_t index = 0;
  auto key() const { return std::tie(webview_id, context_id, channel_id, index); }
  bool operator<(const ChannelSlot& o) const { return key() < o.key(); }
};

class ChannelQueue {
 public:
  /// Messages up to this size go to the page at once; larger ones wait here to be fetched.
  static constexpr std::size_t kInlineBytes = 64 * 1024;
  /// What one frame context may leave unfetched.
  static constexpr std::size_t kMaxWaitingBytesPerContext = 64 * 1024 * 1024;

  /// Keeps a message for the page to fetch; false when its context already holds too much.
  bool put(const ChannelSlot& slot, std::string json);
  /// Takes the waiting message of that slot.
  std::optional<std::string> take(const ChannelSlot& slot);
  /// Forgets what waits for a context / a web view.
  void drop_context(std::uint64_t webview_id, std::uint64_t context_id);
  void drop_webview(std::uint64_t webview_id);
  /// The bytes waiting for a context.
  std::size_t waiting_bytes(std::uint64_t webview_id, std::uint64_t context_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<ChannelSlot, std::string> waiting_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> bytes_;
};

}  // namespace tamvo::bridge
