// Host and port as people write them: "host:4001", "[::1]:4001". Text only;
// resolving is the socket layer's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::net {

struct HostPort {
  std::string host;  // without brackets
  std::string port;  // as written
};

// "host:port" at its last ':', "[v6]:port" at its brackets; nothing without
// a ':' or with brackets that do not close just before it.
std::optional<HostPort> SplitHostPort(std::string_view text);

// 0 to 65535 in decimal digits; nothing otherwise (the resolver would take a
// larger number modulo 65536).
std::optional<uint16_t> ParsePortNumber(std::string_view text);

// SplitHostPort's other way: brackets around a host with a ':'.
std::string JoinHostPort(std::string_view host, uint16_t port);

}  // namespace tavo::net
