#pragma once
// A page channel for tests: records what is sent, and can be closed.

#include <mutex>
#include <string>
#include <vector>

#include "core/invocation.h"

namespace tamvo::plugins {

class RecordingChannel : public Channel {
 public:
  explicit RecordingChannel(std::uint64_t id) : id_(id) {}
  std::uint64_t id() const override { return id_; }
  bool send(std::string json) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    sent_.push_back(std::move(json));
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  std::vector<std::string> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::uint64_t id_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::string> sent_;
};

}  // namespace tamvo::plugins
