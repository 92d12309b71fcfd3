// COM names on Linux. "COM1" to "COM6" resolve through comports.conf (beside
// the executable first, then the user's configuration directory), else to a
// default device; a device path or an rfc2217:// URL is a port name too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

inline constexpr int kComCount = 6;
inline constexpr const char* kPortMapFileName = "comports.conf";

struct PortMapEntry {
  int com = 0;  // 1 to 6
  std::string target;
  int line = 0;
};

struct PortMap {
  std::string file;  // where it was read from, for messages
  std::vector<PortMapEntry> entries;
};

struct PortMapParseResult {
  bool ok = false;
  PortMap map;
  std::string error;  // "FILE:LINE: what is wrong"
};

// Lines "COMn = target"; "#" starts a comment; blank lines are skipped.
PortMapParseResult ParsePortMap(std::string_view text, std::string_view fileName);

// "COM1" to "COM6" (any case) give 1 to 6.
std::optional<int> ComNumber(std::string_view name);

struct PortResolution {
  bool ok = false;
  std::string target;  // device path or rfc2217:// URL
  std::string origin;  // "comports.conf:3", "default" or "as given"
  std::string error;
};

// `map` may be null (no file); `defaults` are the present serial devices in
// the order that COM1, COM2, ... take them.
PortResolution ResolvePortName(std::string_view name, const PortMap* map,
                               const std::vector<std::string>& defaults);

// The files looked for, in order: beside the executable, then
// $XDG_CONFIG_HOME/tavo (or ~/.config/tavo).
std::vector<std::string> PortMapSearchPaths(const std::string& executableDir,
                                            const char* xdgConfigHome, const char* home);

// How a serial device's path starts on this system ("/", "\\.\"), and how
// a message shows one.
struct DevicePathForm {
  std::string_view prefix;
  std::string_view example;
};
DevicePathForm SystemDevicePaths();

// Serial devices present under `devRoot`, in the default order: USB adapters
// (ttyUSB), then ACM adapters (ttyACM), each by number, then on-board ports
// (ttyS) that the kernel found hardware for, read under `sysRoot`.
std::vector<std::string> DefaultSerialDevices(const std::string& devRoot = "/dev",
                                              const std::string& sysRoot = "/sys");

// The directory of the running executable, with a trailing "/".
std::string ExecutableDirectory();

}  // namespace tavo
