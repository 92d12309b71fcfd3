// What `tavo ports` shows: the serial devices present, the COM name each
// stands for and where that comes from, and whether this user may open it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/port_map.h"

namespace tavo {

struct SerialPortInfo {
  std::string path;               // as listed: a by-id link or the device node
  std::string device;             // the node it resolves to
  std::vector<std::string> coms;  // "COM2 (comports.conf:2)", "COM1 (default)"
  std::string access;             // "ok" or why this user cannot open it
  // The hardware behind the node, from sysfs: its driver and, for a USB
  // bridge, its latency timer.
  std::string driver;
  std::string subsystem;
  std::optional<int> latencyTimerMs;
  // The system's own lines on lowering this bridge's latency timer for good;
  // empty when it needs none.
  std::string latencyAdvice;
};

struct PortListing {
  std::vector<SerialPortInfo> devices;
  // COM names that stand for something not in `devices` (a network port, a
  // device that is not plugged in), as "COM3  rfc2217://...  (comports.conf:3)".
  std::vector<std::string> otherComs;
  // The system's note on the listing as a whole, after the devices.
  std::string note;
};

// Stable /dev/serial/by-id names first, then the default order of the nodes.
PortListing ListSerialPorts(const PortMap* map, const std::string& devRoot = "/dev",
                            const std::string& sysRoot = "/sys");

// The listing as `tavo ports` prints it, in the same words on every system:
// what differs (where the latency timer is set for good) comes in the listing.
std::string PortListingText(const PortListing& listing);

// "ok", or the reason this user cannot open `path` and what to do about it.
std::string AccessNote(const std::string& path);

}  // namespace tavo
