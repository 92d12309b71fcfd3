// Low latency for a local serial device. A USB serial bridge holds received
// bytes until a packet is full or its latency timer (16 ms by default) runs
// out, and every exchange of the writers waits for an answer: the timer's
// length is added to each one. The driver is asked for low latency through
// its serial flags, and the bridge's latency_timer in sysfs is lowered to
// 1 ms where it can be. Nothing here is needed for a write to work: what
// fails (a pty, a driver without the calls, no permission) is only noted.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavo {

// The ioctl pair behind the driver's serial flags (TIOCGSERIAL, TIOCSSERIAL);
// each returns 0 or the errno.
struct SerialFlagCalls {
  std::function<int(int& flags)> get;
  std::function<int(int flags)> set;
};

// Sets ASYNC_LOW_LATENCY, keeping the other flags, then lowers the bridge's
// `latencyTimer` file (a sysfs attribute; "" when the device has none) to 1
// where it reads above 1. Returns what was set or why not, one line each,
// for the trace.
std::vector<std::string> RequestLowLatency(const SerialFlagCalls& calls,
                                           const std::string& latencyTimer);

// The same for the open tty `fd`, through its driver and its device in the
// sysfs tree at `sysRoot`.
std::vector<std::string> RequestLowLatency(int fd, const std::string& sysRoot);

// What sysfs tells of a serial device node's hardware.
struct SerialDriverInfo {
  std::string driver;     // "ftdi_sio", "cdc_acm"; "" when sysfs names none
  std::string subsystem;  // of the device: "usb-serial", "usb"
  std::optional<int> latencyTimerMs;
};
// `name` is the node's name, such as "ttyUSB0".
SerialDriverInfo DescribeSerialDriver(const std::string& name, const std::string& sysRoot);

// Where a udev rule lowers the latency timer at every plugging in, and the
// command that makes udev read it without a restart.
inline constexpr const char* kLowLatencyRuleFile = "/etc/udev/rules.d/99-tavo-low-latency.rules";
// The rule's line for devices of `subsystem` and `driver`.
std::string LowLatencyUdevRule(const std::string& subsystem, const std::string& driver);
std::string UdevReloadCommand(const std::string& subsystem);

}  // namespace tavo
