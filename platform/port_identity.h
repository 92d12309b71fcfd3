// What a port opens, so that two names of one port are known as one: a
// device by the character device its path leads to (links followed), a
// network port by the addresses its host name stands for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavo {

struct PortIdentity {
  // What the port was found to be: "/dev/ttyUSB0 (device 188:0)",
  // "rfc2217://[::1]:4001, rfc2217://127.0.0.1:4001" (every address of the
  // host); the target itself when nothing was found.
  std::string shown;
  // One for a device; one an address of a network port's host. Two ports
  // that share one are one port.
  std::vector<std::string> keys;
};

// `target` is a device path or an rfc2217:// URL (what a port name
// resolved to). A device that is not there, or a host that does not resolve
// now, is known by its name: its opening will say what is wrong.
PortIdentity IdentifyPort(std::string_view target);

bool SamePort(const PortIdentity& a, const PortIdentity& b);

}  // namespace tavo
