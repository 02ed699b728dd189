/*
 * Tests the reachability check against helper listeners on the loopback: a port that accepts
 * counts as reachable, a refused or silent one does not, addresses are tried in order, and literal
 * hosts bypass the resolver.
 */
#include "printing/reachability.h"

#include <gtest/gtest.h>

#include "printing/loopback_listener.h"

namespace tamvo::printing {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackListener;
using testing::RefusingPort;
using testing::SilentListener;

TEST(Reachability, AcceptingListenerSeesAConnectionWithoutData) {
  LoopbackListener listener;
  EXPECT_TRUE(is_reachable("127.0.0.1", listener.port()));
  auto closed = listener.wait_for_closed(1, 10s);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0], 0u);  // closed at once, nothing sent
}

TEST(Reachability, Ipv6Loopback) {
  LoopbackListener listener(AF_INET6);
  EXPECT_TRUE(is_reachable("::1", listener.port()));
  RefusingPort refusing(AF_INET6);
  EXPECT_FALSE(is_reachable("::1", refusing.port()));
}

TEST(Reachability, RefusedAndSilentPortsAreUnreachable) {
  RefusingPort refusing;
  EXPECT_FALSE(is_reachable("127.0.0.1", refusing.port()));
  SilentListener silent;
  EXPECT_FALSE(is_reachable("127.0.0.1", silent.port()));  // after CONNECT_TIMEOUT
}

TEST(Reachability, AddressesAreTriedInOrderUntilOneAccepts) {
  RefusingPort refusing;
  SilentListener silent;
  LoopbackListener listener;
  auto refused = resolve_socket_addrs("127.0.0.1", refusing.port());
  auto timed_out = resolve_socket_addrs("127.0.0.1", silent.port());
  auto accepting = resolve_socket_addrs("127.0.0.1", listener.port());
  ASSERT_TRUE(refused && timed_out && accepting);
  // The refused address fails at once and the accepting one then opens; on the next line the
  // silent address first uses up CONNECT_TIMEOUT (500 ms) before the accepting one is tried.
  EXPECT_TRUE(any_reachable({refused->front(), accepting->front()}));
  EXPECT_TRUE(any_reachable({timed_out->front(), accepting->front()}));
  // Neither address accepts, so this is false after one refusal and one 500 ms timeout, and the
  // listener is never tried.
  EXPECT_FALSE(any_reachable({refused->front(), timed_out->front()}));
  EXPECT_FALSE(any_reachable({}));
  // Exactly two connections reached the listener, one from each true case above.
  EXPECT_EQ(listener.wait_for_closed(2, 10s).size(), 2u);
}

TEST(Reachability, LiteralAddressesSkipTheResolver) {
  // Literal addresses come back as they are, with the port set.
  auto v4 = resolve_socket_addrs("127.0.0.9", 631);
  ASSERT_TRUE(v4);
  ASSERT_EQ(v4->size(), 1u);
  EXPECT_EQ(v4->front().storage.ss_family, AF_INET);
  auto v6 = resolve_socket_addrs("::1", 9100);
  ASSERT_TRUE(v6);
  ASSERT_EQ(v6->size(), 1u);
  EXPECT_EQ(v6->front().storage.ss_family, AF_INET6);
  // Not literals: a bracketed address, an empty host, a name cut by a NUL byte.
  EXPECT_FALSE(resolve_socket_addrs("[::1]", 1));
  EXPECT_FALSE(resolve_socket_addrs("", 1));
  // The std::string keeps all 15 bytes, so a parser that stopped at the NUL would see a valid
  // literal; this host must resolve to nothing.
  EXPECT_FALSE(resolve_socket_addrs(std::string("127.0.0.1\0.evil", 15), 1));
}

TEST(Reachability, LocalhostThroughTheResolver) {
  LoopbackListener listener;
  auto addresses = resolve_socket_addrs("localhost", listener.port());
  ASSERT_TRUE(addresses);
  // The resolver may answer localhost with IPv4, IPv6 or both; each answer must be one of the two
  // families.
  for (const auto& a : *addresses) {
    EXPECT_TRUE(a.storage.ss_family == AF_INET || a.storage.ss_family == AF_INET6);
  }
  EXPECT_TRUE(is_reachable("localhost", listener.port()));
}

}  // namespace
}  // namespace tamvo::printing
