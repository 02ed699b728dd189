#pragma once
// The TCP reachability test of network printers: connect, then close at once
// without sending anything.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamvo::printing {

/// Longest wait for one TCP connection to one address.
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{500};

/// One IPv4 or IPv6 socket address.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

/// Whether `host` is a literal IPv4 or IPv6 address, which needs no name resolution.
bool is_literal_address(const std::string& host);

/// The addresses of `host` on `port`: a literal address as it is, else the resolver's IPv4 and
/// IPv6 answers in its order; nothing when it does not resolve.
std::optional<std::vector<SocketAddress>> resolve_socket_addrs(const std::string& host, std::uint16_t port);

/// One non-blocking connection attempt bounded by `timeout`; true when it opened. Raises
/// ResourceShortage when no socket can be had (then nothing was tried), as the look-up of
/// `resolve_socket_addrs` does when the resolver runs out of descriptors or memory.
bool tcp_connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout);

/// True when a connection to one of `addresses`, tried in order, opens within CONNECT_TIMEOUT.
bool any_reachable(const std::vector<SocketAddress>& addresses);

/// True when a TCP connection to some address of `host` on `port` opens within CONNECT_TIMEOUT.
bool is_reachable(const std::string& host, std::uint16_t port);

}  // namespace tamvo::printing
