/*
 * Pins down how host and port text is taken apart, how a port number is read and how the two are
 * joined again. Splitting leaves the port as text, even an empty one, and the range check belongs
 * to the number parser.
 */
#include <gtest/gtest.h>

#include "platform/net/address.h"

namespace tavo::net {
namespace {

// tavo-sim's --listen and the writers' rfc2217:// URLs share these: the last
// ':' outside brackets splits, and a port is a number that fits 16 bits.
TEST(NetAddress, SplitsAtTheLastColonOrTheBrackets) {
  struct Case {
    const char* text;
    std::optional<HostPort> split;
  };
  const Case cases[] = {
      {"127.0.0.1:4001", HostPort{"127.0.0.1", "4001"}},
      {"localhost:0", HostPort{"localhost", "0"}},
      {"[::1]:2217", HostPort{"::1", "2217"}},
      {"[fe80::1%eth0]:1", HostPort{"fe80::1%eth0", "1"}},
      {"::1:4001", HostPort{"::1", "4001"}},  // the caller decides whether it wants brackets
      {":4001", HostPort{"", "4001"}},
      {"host:", HostPort{"host", ""}},
      {"host", std::nullopt},
      {"[::1]4001", std::nullopt},
      {"[::1:4001", std::nullopt},
      {"[::1]", std::nullopt},
  };
  // Presence is compared first: a mismatch ends the test before either optional is dereferenced,
  // and a row where both are empty has nothing more to compare.
  for (const Case& c : cases) {
    const std::optional<HostPort> got = SplitHostPort(c.text);
    ASSERT_EQ(got.has_value(), c.split.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->host, c.split->host) << c.text;
    EXPECT_EQ(got->port, c.split->port) << c.text;
  }
}

TEST(NetAddress, APortIsDecimalDigitsUpTo65535) {
  EXPECT_EQ(ParsePortNumber("0"), 0);
  EXPECT_EQ(ParsePortNumber("4001"), 4001);
  EXPECT_EQ(ParsePortNumber("65535"), 65535);
  // Leading zeros do not count against the range: seven digits, but the value is 4001.
  EXPECT_EQ(ParsePortNumber("0004001"), 4001);
  // The twenty nines exceed even 64 bits, so a wrapped value must not pass as a port.
  for (const char* bad : {"", "65536", "99999999999999999999", "40x1", "-1", "+1", " 1"}) {
    EXPECT_EQ(ParsePortNumber(bad), std::nullopt) << bad;
  }
}

TEST(NetAddress, JoiningPutsBracketsAroundAnIpv6Host) {
  EXPECT_EQ(JoinHostPort("127.0.0.1", 4001), "127.0.0.1:4001");
  EXPECT_EQ(JoinHostPort("::1", 2217), "[::1]:2217");
  // The brackets added by joining come off again in the split.
  const std::optional<HostPort> back = SplitHostPort(JoinHostPort("fe80::1", 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->host, "fe80::1");
}

}  // namespace
}  // namespace tavo::net
