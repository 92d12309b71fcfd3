/*
 * Runs the socket helpers against the real network stack, on loopback wherever a connection is
 * made. A listener is opened on port 0, its actual address is read back with LocalAddress, and
 * that address is what a client connects to. Failed calls return kNoSocket and put their message
 * in the error string.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/net/socket.h"

namespace tavo::net {
namespace {

using namespace std::chrono_literals;

// A listener on any free port of loopback; a connection to where it says it
// is reaches it.
TEST(NetEndpoint, ListensWhereItSaysAndAConnectionReachesIt) {
  std::string error;
  const Socket listener = Listen("127.0.0.1", "0", "127.0.0.1:0", error);
  ASSERT_NE(listener, kNoSocket) << error;
  const BoundAddress bound = LocalAddress(listener);
  EXPECT_EQ(bound.host, "127.0.0.1");
  EXPECT_NE(bound.port, 0);
  EXPECT_TRUE(bound.loopback);

  const Socket client = Connect(bound.host, bound.port, 3s, error);
  ASSERT_NE(client, kNoSocket) << error;
  // A listening socket turns readable once a connection is pending, so Accept has one to take
  // after this wait.
  Watch w{.socket = listener, .read = true};
  ASSERT_EQ(Wait(std::span<Watch>(&w, 1), 3s), 1);
  const Socket served = Accept(listener);
  EXPECT_NE(served, kNoSocket);
  for (Socket s : {served, client, listener}) Close(s);
}

TEST(NetEndpoint, TellsAnAddressOfOtherMachinesFromLoopback) {
  std::string error;
  const Socket any = Listen("0.0.0.0", "0", "0.0.0.0:0", error);
  ASSERT_NE(any, kNoSocket) << error;
  EXPECT_FALSE(LocalAddress(any).loopback);
  Close(any);
  const Socket six = Listen("::1", "0", "[::1]:0", error);
  // A machine without IPv6 skips the rest; the first listener is already closed by then.
  if (six == kNoSocket) GTEST_SKIP() << "no IPv6 loopback here: " << error;
  const BoundAddress bound = LocalAddress(six);
  EXPECT_EQ(bound.host, "::1");
  EXPECT_TRUE(bound.loopback);
  Close(six);
}

// The failures name the place as the caller showed it, and the system's reason.
TEST(NetEndpoint, FailuresNameThePlaceAndTheReason) {
  std::string error;
  // The .invalid domain is reserved and never resolves, so the failure does not depend on the
  // network.
  EXPECT_EQ(Listen("no-such-board.invalid", "0", "no-such-board.invalid:0", error), kNoSocket);
  EXPECT_TRUE(error.starts_with("cannot resolve no-such-board.invalid:0: ")) << error;

  const Socket taken = Listen("127.0.0.1", "0", "first", error);
  ASSERT_NE(taken, kNoSocket) << error;
  // Read while the listener is open, since the number is needed again after it is closed.
  const uint16_t number = LocalAddress(taken).port;
  const std::string port = std::to_string(number);
  // The first listener still holds this port, which makes the second one fail.
  EXPECT_EQ(Listen("127.0.0.1", port, "127.0.0.1:" + port, error), kNoSocket);
  EXPECT_TRUE(error.starts_with("cannot listen on 127.0.0.1:" + port + ": ")) << error;

  // The port was just freed: nobody listens there.
  Close(taken);
  EXPECT_EQ(Connect("127.0.0.1", number, 3s, error), kNoSocket);
  EXPECT_TRUE(error.starts_with("cannot connect to 127.0.0.1:" + port + ": ")) << error;
  // Connect has no display text to quote, so its resolve message names the host without the port.
  EXPECT_EQ(Connect("no-such-board.invalid", 4001, 3s, error), kNoSocket);
  EXPECT_TRUE(error.starts_with("cannot resolve no-such-board.invalid: ")) << error;
}

}  // namespace
}  // namespace tavo::net
