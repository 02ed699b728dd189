#pragma once
// One channel of one page's document: messages go out in order, each with its
// index; one too long to go inline waits in the queue for the page to fetch it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/bridge/bridge_state.h"

namespace tamvo::bridge {

class PageChannel final : public Channel {
 public:
  PageChannel(std::weak_ptr<State> state, std::uint64_t webview, std::uint64_t context, std::uint64_t id)
      : state_(std::move(state)), webview_(webview), context_(context), id_(id) {}

  std::uint64_t id() const override { return id_; }
  bool send(std::string json) override;

 private:
  std::weak_ptr<State> state_;
  std::uint64_t webview_, context_, id_;
  std::mutex order_;
  std::uint64_t next_index_ = 0;
  std::atomic<bool> broken_{false};
};

}  // namespace tamvo::bridge
