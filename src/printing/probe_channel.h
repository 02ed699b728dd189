#pragma once
// A small unbounded channel: many senders, one receiver, receive with a
// deadline. The receiver sees "disconnected" once every sender is gone, and a
// send fails once the receiver is gone.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tamvo::printing {

namespace channel_detail {
template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace channel_detail

enum class RecvStatus { Value, Timeout, Disconnected };

/// The outcome of one receive: a value, or why there is none.
template <class T>
struct Received {
  RecvStatus status = RecvStatus::Disconnected;
  std::optional<T> value;
};

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_probe_channel();

/// One sending end; copying makes another sender of the same channel.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  /// Queues `value`; false (and the value dropped) when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }

  /// Drops this sender now (as its destruction would).
  void reset() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_probe_channel<T>();
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<channel_detail::State<T>> state_;
};

/// The one receiving end.
template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  /// The next value, waiting until `deadline` on the monotonic clock at the latest.
  Received<T> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    while (true) {
      if (!state_->queue.empty()) {
        Received<T> got{RecvStatus::Value, std::move(state_->queue.front())};
        state_->queue.pop_front();
        return got;
      }
      if (state_->senders == 0) return {RecvStatus::Disconnected, std::nullopt};
      if (state_->ready.wait_until(lock, deadline) == std::cv_status::timeout &&
          state_->queue.empty() && state_->senders > 0) {
        return {RecvStatus::Timeout, std::nullopt};
      }
    }
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_probe_channel<T>();
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<channel_detail::State<T>> state_;
};

/// A new channel with one sender and its receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_probe_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tamvo::printing
