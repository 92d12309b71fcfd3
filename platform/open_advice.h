// What a user can do about a port that would not open, or that vanished
// during a write: the command-line writer prints it under the reason. The
// desktop programs keep their own message on their status line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/port_map.h"

namespace tavo {

struct AdviceContext {
  // Whether a ModemManager process runs on this machine (ModemManagerRunning).
  bool modemManagerRunning = false;
};

// `name` is the port as the user gave it ("COM1", "/dev/ttyUSB0",
// "rfc2217://host:port"), `where` what it resolved to, `error` the reason the
// opening gave. The advice looks at the device again (is it there, may this
// user open it) and returns lines of text, each ending in "\n"; empty when
// there is nothing to add.
std::string OpenFailureAdvice(std::string_view name, const PortResolution& where,
                              const std::string& error, const AdviceContext& context);

// Why an opening failed, as the advice tells it apart.
enum class OpenFailureKind : uint8_t {
  kUnresolved,  // the name stands for no device (no comports.conf line, a bad line)
  kMissing,     // the device is not there
  kPermission,  // this user may not open it
  kBusy,        // another program has it open
  kNetwork,     // nothing serves the network port
  kNotSerial,   // the file is no serial device
  kNoHardware,  // the device has no working hardware behind it
  kOther,
};
OpenFailureKind ClassifyOpenFailure(const PortResolution& where, const std::string& error);
// Whether another writer holds the port: a locked or exclusively opened
// device, or a network server that serves another client.
bool HeldByAnotherWriter(const PortResolution& where, const std::string& error);
// The reason in a few words, for a status line: "not there", "busy".
std::string_view OpenFailureReasonText(OpenFailureKind kind);

// For a network port `target` that did not open with `error`.
std::string NetworkServerAdvice(const std::string& target, const std::string& error);

// What decides the advice for a device this user may not open.
struct PermissionFacts {
  std::string owner;               // the device's owner, "root"
  std::string group;               // its group, "dialout"; empty when unknown
  bool groupMayReadWrite = false;  // the group has read and write permission
  bool inGroupNow = false;         // this process has that group
  bool inGroupAtLogin = false;     // the user's groups (/etc/group) include it
};
std::string PermissionAdvice(const std::string& device, const PermissionFacts& facts);

// After a write that failed: when `target` is a device that is no longer
// there, what happened and what to do; empty otherwise.
std::string VanishedDeviceAdvice(const std::string& target);

// Whether a process named ModemManager runs (read from /proc/PID/comm).
bool ModemManagerRunning(const std::string& procRoot = "/proc");

}  // namespace tavo
