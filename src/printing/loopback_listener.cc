/*
 * Provides loopback TCP endpoints for tests: a listener that accepts and drains connections on a
 * background thread, a listener whose accept queue is kept full so further connects get no reply,
 * and a port that is bound but never listens. Each one binds port 0 on the loopback address
 * through bound_socket and reads back the port the kernel chose. LoopbackListener shares closed_
 * between its serve thread and callers of wait_for_closed under mutex_. It stops that thread by
 * writing a byte to stop_pipe_. A failing system call throws std::runtime_error carrying errno.
 */
#include "printing/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <string>

namespace tamvo::printing::testing {
namespace {

// Reads errno when it throws, so it must run right after the failing call; the message is the
// step's name, a colon, a blank and the errno number.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::to_string(errno)); }

// A TCP socket bound to a free loopback port of `family`.
int bound_socket(int family, std::uint16_t& port) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  // Zeroed storage leaves the port 0, so bind lets the kernel choose a free port; getsockname then
  // overwrites ss and len with the address actually bound.
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET6) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
    sa->sin6_family = AF_INET6;
    sa->sin6_addr = in6addr_loopback;
    len = sizeof(sockaddr_in6);
  } else {
    auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
    sa->sin_family = AF_INET;
    sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof(sockaddr_in);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) fail("bind");
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) fail("getsockname");
  port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

}  // namespace

LoopbackListener::LoopbackListener(int family) {
  listen_fd_ = bound_socket(family, port_);
  if (listen(listen_fd_, 64) != 0) fail("listen");
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) fail("pipe");
  // The thread starts last, once listen_fd_ and stop_pipe_ are set, because serve polls both from
  // its first round.
  thread_ = std::thread([this] { serve(); });
}

LoopbackListener::~LoopbackListener() {
  // Any readable state on the pipe's read end makes serve leave its loop; the byte's value does
  // not matter.
  char b = 0;
  (void)!write(stop_pipe_[1], &b, 1);
  // Join before closing: serve polls the pipe and the listen socket until it sees the byte, so
  // closing them first would leave it polling closed descriptors.
  thread_.join();
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
  close(listen_fd_);
}

void LoopbackListener::serve() {
  std::map<int, std::size_t> open;  // connection -> bytes so far
  char buf[4096];
  while (true) {
    // The poll set is rebuilt each round because connections are added and erased. Index 0 is the
    // stop pipe, 1 the listener and the rest open connections, so a socket accepted in this round
    // is first read in the next.
    std::vector<pollfd> fds = {{stop_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& [fd, n] : open) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) open[c] = 0;
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        open[fds[i].fd] += static_cast<std::size_t>(got);
        continue;
      }
      // A read of 0 is the peer's orderly close; any other error except EINTR ends the connection
      // the same way, and its byte count so far is recorded and waiters are woken.
      if (got < 0 && errno == EINTR) continue;
      std::size_t bytes = open[fds[i].fd];
      close(fds[i].fd);
      open.erase(fds[i].fd);
      {
        std::lock_guard lock(mutex_);
        closed_.push_back(bytes);
      }
      changed_.notify_all();
    }
  }
  // Connections still open at stop are closed without being recorded in closed_.
  for (const auto& [fd, n] : open) close(fd);
}

std::vector<std::size_t> LoopbackListener::wait_for_closed(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Returns closed_ whether or not the predicate held, so after a timeout the vector can hold
  // fewer than n counts; counts are in the order the connections closed.
  changed_.wait_for(lock, timeout, [&] { return closed_.size() >= n; });
  return closed_;
}

SilentListener::SilentListener() {
  listen_fd_ = bound_socket(AF_INET, port_);
  // With a backlog of 0 the kernel queues one connection; once that one is
  // queued (and never accepted), every further SYN is dropped unanswered.
  if (listen(listen_fd_, 0) != 0) fail("listen");
  // The filler connects from its own bound loopback socket and takes the single queue slot, so
  // later connects to port_ get no answer.
  std::uint16_t unused;
  filler_fd_ = bound_socket(AF_INET, unused);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port_);
  if (connect(filler_fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) fail("connect");
  // Wait until the kernel counts the filler in the accept queue.
  for (int i = 0; i < 10000; ++i) {
    tcp_info info{};
    socklen_t len = sizeof info;
    // On a listening socket Linux reports the accept-queue length in tcpi_unacked, so one or more
    // means the filler is queued; the sleeps add up to about one second before giving up.
    if (getsockopt(listen_fd_, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_unacked >= 1) return;
    usleep(100);
  }
  throw std::runtime_error("accept queue did not fill");
}

SilentListener::~SilentListener() {
  close(filler_fd_);
  close(listen_fd_);
}

// Bound without listen, so connection attempts to port_ are refused.
RefusingPort::RefusingPort(int family) { fd_ = bound_socket(family, port_); }

RefusingPort::~RefusingPort() { close(fd_); }

}  // namespace tamvo::printing::testing
