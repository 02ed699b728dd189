/*
 * Sends one JSON message on a page channel. Each accepted message gets the next index. One longer
 * than the inline limit is stored in the shared queue and posted without its text, and the main
 * thread hands every post to the view registry.
 */
#include "platform/bridge/page_channel.h"

#include <nlohmann/json.hpp>

namespace tamvo::bridge {

bool PageChannel::send(std::string json) {
  auto state = state_.lock();
  if (!state || broken_.load()) return false;
  if (!nlohmann::json::accept(json)) return false;
  if (!state->views.alive(webview_, context_)) return false;
  // The lock is held until the post is made, so posts leave in index order even when several
  // threads send at once.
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
    if (auto s = weak.lock()) s->views.send_channel(webview, context, channel, index, must_fetch, json);
  });
  // Once a put or post has been refused, broken_ stays set and every later send on this channel
  // returns false.
  if (!posted) broken_ = true;
  return posted;
}

}  // namespace tamvo::bridge
