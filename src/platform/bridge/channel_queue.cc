/*
 * Parses channel argument text and keeps large channel messages until the page takes them. One
 * mutex guards both maps. waiting_ holds each message by its full slot. bytes_ holds the running
 * total per (web view, context), which put checks against the cap. take and the drop functions
 * keep the two maps in step.
 */
#include "platform/bridge/channel_queue.h"

#include "platform/bridge/messages.h"

namespace tamvo::bridge {

std::optional<std::uint64_t> parse_channel_argument(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!text.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = text.substr(prefix.size());
  // At most 16 digits keeps id * 10 + digit inside 64 bits. Only '0' to '9' pass, so signs, spaces
  // and trailing text fail. "__CHANNEL__:42" yields 4, then 42.
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id > wire::kMaxPageNumber) return std::nullopt;
  return id;
}

bool ChannelQueue::put(const ChannelSlot& slot, std::string json) {
  std::lock_guard lock(mutex_);
  std::size_t& held = bytes_[{slot.webview_id, slot.context_id}];
  // The sum is checked before adding, so a refused message leaves the total as it was. Two halves
  // of the cap fill it exactly; one more byte is refused.
  if (held + json.size() > kMaxWaitingBytesPerContext) return false;
  held += json.size();
  waiting_[slot] = std::move(json);
  return true;
}

std::optional<std::string> ChannelQueue::take(const ChannelSlot& slot) {
  std::lock_guard lock(mutex_);
  auto it = waiting_.find(slot);
  if (it == waiting_.end()) return std::nullopt;
  std::string json = std::move(it->second);
  waiting_.erase(it);
  auto held = bytes_.find({slot.webview_id, slot.context_id});
  if (held != bytes_.end()) {
    // The total drops by the taken message's size, and a zero entry is erased, so waiting_bytes
    // reads 0.
    held->second -= json.size();
    if (held->second == 0) bytes_.erase(held);
  }
  return json;
}

void ChannelQueue::drop_context(std::uint64_t webview_id, std::uint64_t context_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(waiting_, [&](const auto& e) {
    return e.first.webview_id == webview_id && e.first.context_id == context_id;
  });
  bytes_.erase({webview_id, context_id});
}

void ChannelQueue::drop_webview(std::uint64_t webview_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(waiting_, [&](const auto& e) { return e.first.webview_id == webview_id; });
  // The bytes_ key is (web view, context), so first is the web-view id.
  std::erase_if(bytes_, [&](const auto& e) { return e.first.first == webview_id; });
}

std::size_t ChannelQueue::waiting_bytes(std::uint64_t webview_id, std::uint64_t context_id) const {
  std::lock_guard lock(mutex_);
  auto it = bytes_.find({webview_id, context_id});
  return it == bytes_.end() ? 0 : it->second;
}

}  // namespace tamvo::bridge
