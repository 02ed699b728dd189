/*
 * Decides whether a host and port accept a TCP connection. The host is parsed as a literal IPv4 or
 * IPv6 address, or else looked up with getaddrinfo, and each address found gets the port. The
 * addresses are tried in order, each with a nonblocking connect bounded by CONNECT_TIMEOUT, until
 * one connects. A lack of memory, descriptors or buffers raises ResourceShortage instead of
 * returning false, so callers can tell "could not try" from "no answer".
 */
#include "printing/reachability.h"

#include "printing/resource_shortage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamvo::printing {
namespace {

// IPv4 is tried first. "::1" fails the IPv4 parse and succeeds as IPv6. A host name fails both and
// gives nothing.
std::optional<SocketAddress> literal_address(const std::string& host, std::uint16_t port) {
  SocketAddress out;
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    auto* sa = reinterpret_cast<sockaddr_in*>(&out.storage);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    sa->sin_addr = v4;
    out.length = sizeof(sockaddr_in);
    return out;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&out.storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(port);
    sa->sin6_addr = v6;
    out.length = sizeof(sockaddr_in6);
    return out;
  }
  return std::nullopt;
}

// Reads the flags and writes them back, so only O_NONBLOCK changes.
bool set_nonblocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Opens the connection; the caller closes the socket whatever the outcome.
bool connect_socket(int fd, const SocketAddress& address, std::chrono::milliseconds timeout) {
  // Nonblocking mode makes `connect` return EINPROGRESS instead of waiting. Blocking mode is
  // restored right after, while the connect attempt goes on and is awaited with poll.
  if (!set_nonblocking(fd, true)) return false;
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
  // errno is saved before the fcntl calls that follow can overwrite it.
  int err = rc == 0 ? 0 : errno;
  auto started = std::chrono::steady_clock::now();
  if (!set_nonblocking(fd, false)) return false;
  if (rc == 0) return true;
  if (err != EINPROGRESS) return false;

  while (true) {
    auto elapsed = std::chrono::steady_clock::now() - started;
    // The deadline is checked on every pass, so EINTR and poll timeouts loop back and wait only
    // for the time still left.
    if (elapsed >= timeout) return false;
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - elapsed).count();
    pollfd pfd{fd, POLLOUT, 0};
    // Under 1 ms left rounds down to a count of 0, for example 0.4 ms, and is raised to 1 so that
    // poll still waits instead of returning at once.
    int ready = poll(&pfd, 1, remaining < 1 ? 1 : static_cast<int>(remaining));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    // An error or hang-up on the socket, such as a refused port, counts as unreachable.
    if (pfd.revents & (POLLERR | POLLHUP)) {
      int pending = 0;
      socklen_t len = sizeof pending;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len);  // clears the error; the attempt failed
      return false;
    }
    return true;
  }
}

}  // namespace

// A NUL byte would cut the string short for inet_pton. The port passed here is ignored by the
// result.
bool is_literal_address(const std::string& host) {
  return host.find('\0') == std::string::npos && literal_address(host, 0).has_value();
}

std::optional<std::vector<SocketAddress>> resolve_socket_addrs(const std::string& host, std::uint16_t port) {
  // A NUL byte (a decoded "%00") would cut the name short for the C calls.
  if (host.find('\0') != std::string::npos) return std::nullopt;
  // A literal address gives a single address and skips getaddrinfo.
  if (auto literal = literal_address(host, port)) return std::vector<SocketAddress>{*literal};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &results);
  // Only a memory error, or a system error whose errno is a resource shortage, throws. Any other
  // failure, such as an unknown name, returns nothing.
  if (rc == EAI_MEMORY || (rc == EAI_SYSTEM && is_resource_shortage(errno))) {
    throw ResourceShortage("failed to look up " + host + ": " + gai_strerror(rc));
  }
  if (rc != 0) return std::nullopt;
  std::vector<SocketAddress> addresses;
  // Only IPv4 and IPv6 entries long enough for their struct are kept. The port is written in
  // because the lookup was given no service.
  for (addrinfo* ai = results; ai; ai = ai->ai_next) {
    SocketAddress a;
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(&a.storage, ai->ai_addr, sizeof(sockaddr_in));
      reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port = htons(port);
      a.length = sizeof(sockaddr_in);
    } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
      std::memcpy(&a.storage, ai->ai_addr, sizeof(sockaddr_in6));
      reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port = htons(port);
      a.length = sizeof(sockaddr_in6);
    } else {
      continue;
    }
    addresses.push_back(a);
  }
  freeaddrinfo(results);
  // A lookup that yields no usable address is treated like one that failed.
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

bool tcp_connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout) {
  // Close-on-exec, so that a tool started meanwhile on another thread never
  // holds the connection open. Nothing is ever written on the socket, so no
  // SIGPIPE can arise from it (Linux has no SO_NOSIGPIPE; sends would use
  // MSG_NOSIGNAL).
  int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Shortage errors and ENOBUFS throw; any other socket failure counts as unreachable.
  if (fd < 0) {
    // Without a descriptor nothing was tried: that says nothing of the printer.
    if (is_resource_shortage(errno) || errno == ENOBUFS) {
      throw ResourceShortage(std::string("failed to open a socket: ") + std::strerror(errno));
    }
    return false;
  }
#ifdef SO_NOSIGPIPE
  // Where SO_NOSIGPIPE exists, failing to set it closes the socket and reports unreachable.
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one) != 0) {
    close(fd);
    return false;
  }
#endif
  bool ok = connect_socket(fd, address, timeout);
  close(fd);
  return ok;
}

// Stops at the first address that connects. An empty list gives false.
bool any_reachable(const std::vector<SocketAddress>& addresses) {
  for (const SocketAddress& address : addresses) {
    if (tcp_connect_with_timeout(address, CONNECT_TIMEOUT)) return true;
  }
  return false;
}

// A host that does not resolve is unreachable, and no connection is tried.
bool is_reachable(const std::string& host, std::uint16_t port) {
  auto addresses = resolve_socket_addrs(host, port);
  return addresses && any_reachable(*addresses);
}

}  // namespace tamvo::printing
