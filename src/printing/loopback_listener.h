#pragma once
// Test support: TCP endpoints on loopback that stand in for network printers.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <vector>

namespace tamvo::printing::testing {

/// A listener on 127.0.0.1 (or ::1) that accepts every connection, reads it to its end and
/// records how many bytes each peer sent before closing.
class LoopbackListener {
 public:
  explicit LoopbackListener(int family = AF_INET);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  /// The listening port.
  std::uint16_t port() const { return port_; }
  /// Waits (up to `timeout`) until `n` connections were closed by their peers; the byte count
  /// of each closed connection so far.
  std::vector<std::size_t> wait_for_closed(std::size_t n, std::chrono::milliseconds timeout);

 private:
  void serve();
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::size_t> closed_;
  std::thread thread_;
};

/// A listener whose accept queue is full: connection attempts get no answer at all.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  /// The port that never answers.
  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int filler_fd_ = -1;
  std::uint16_t port_ = 0;
};

/// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
 public:
  explicit RefusingPort(int family = AF_INET);
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  /// The refusing port.
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tamvo::printing::testing
