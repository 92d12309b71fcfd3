/*
 * Lists the serial ports the registry names, in COM order, and tells for each whether it can be
 * opened, which driver serves it and which COM names lead to it. The port name from the registry
 * is the key to a search of the FTDI branch, which adds the latency timer and, when it finds one,
 * settles the driver too. COM names are matched to rows by their path text, and mapped names left
 * over go into a separate list.
 */
#include <windows.h>

#include <algorithm>

#include "platform/port_list.h"
#include "platform/windows_text.h"

// `tavo ports` on Windows: the ports the registry's SERIALCOMM list names.
namespace tavo {

namespace {

constexpr wchar_t kSerialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr int kLowestLatencyMs = 1;
constexpr wchar_t kFtdiBus[] = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
constexpr const char* kSlowBridgeNote =
    "A USB bridge holds every answer up to its latency timer (16 ms by default).\n"
    "Set it to 1 ms: Device Manager > Ports (COM & LPT) > the port > Port Settings >\n"
    "Advanced > Latency Timer (msec).\n";

// (driver's device name, port name) pairs: "\Device\VCP0" -> "COM3".
std::vector<std::pair<std::string, std::string>> RegistryPorts() {
  std::vector<std::pair<std::string, std::string>> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return ports;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // The call overwrites both lengths with what it wrote, so each turn sets them anew. The name's
    // length counts characters, the value's counts bytes.
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    wchar_t value[256];
    DWORD valueBytes = sizeof value;
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                  reinterpret_cast<BYTE*>(value), &valueBytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    // COM3 stored with its terminator is 10 bytes, so 5 characters; the zero is stripped below,
    // since a registry string may come with or without one.
    const size_t chars = valueBytes / sizeof(wchar_t);
    std::wstring port(value, chars);
    while (!port.empty() && port.back() == L'\0') port.pop_back();
    ports.emplace_back(Utf8FromWide(std::wstring_view(name, nameLength)), Utf8FromWide(port));
  }
  RegCloseKey(key);
  // COM2 before COM10.
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
    const std::optional<int> x = ComNumber(a.second);
    const std::optional<int> y = ComNumber(b.second);
    // Length decides first, which puts COM9 before COM10. Names of equal length outside COM1 to
    // COM6 give no number here and compare as text, which still keeps COM10 before COM12.
    if (a.second.size() != b.second.size()) return a.second.size() < b.second.size();
    return x && y ? *x < *y : a.second < b.second;
  });
  return ports;
}

// FTDI's driver keeps each port's latency timer among its device's
// parameters: FTDIBUS\DEVICE\INSTANCE\Device Parameters holds PortName
// ("COM3") and LatencyTimer (ms).
std::optional<int> FtdiLatencyTimer(const std::string& portName) {
  HKEY bus = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFtdiBus, 0, KEY_READ, &bus) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<int> found;
  wchar_t device[256];
  // A found timer ends both loops through their conditions, so the keys below are still closed.
  for (DWORD i = 0; !found; ++i) {
    DWORD length = static_cast<DWORD>(std::size(device));
    if (RegEnumKeyExW(bus, i, device, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    HKEY instances = nullptr;
    if (RegOpenKeyExW(bus, device, 0, KEY_READ, &instances) != ERROR_SUCCESS) continue;
    wchar_t instance[256];
    for (DWORD j = 0; !found; ++j) {
      length = static_cast<DWORD>(std::size(instance));
      if (RegEnumKeyExW(instances, j, instance, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      const std::wstring parameters = std::wstring(instance) + L"\\Device Parameters";
      wchar_t name[64];
      DWORD bytes = sizeof name;
      // The string type flag makes the call end the text with a zero, which the conversion of the
      // bare array relies on.
      if (RegGetValueW(instances, parameters.c_str(), L"PortName", RRF_RT_REG_SZ, nullptr, name,
                       &bytes) != ERROR_SUCCESS ||
          Utf8FromWide(name) != portName) {
        continue;
      }
      DWORD latency = 0;
      bytes = sizeof latency;
      // A matching port without this value leaves the result unset, and the search goes on.
      if (RegGetValueW(instances, parameters.c_str(), L"LatencyTimer", RRF_RT_REG_DWORD, nullptr,
                       &latency, &bytes) == ERROR_SUCCESS) {
        found = static_cast<int>(latency);
      }
    }
    RegCloseKey(instances);
  }
  RegCloseKey(bus);
  return found;
}

// The driver behind a SERIALCOMM entry, as far as its device name tells:
// FTDI's driver names its devices \Device\VCPn.
std::string DriverOf(const std::string& device) {
  if (device.find("\\Device\\VCP") == 0) return "FTDI VCP";
  if (device.find("\\Device\\Serial") == 0) return "serial";
  if (device.find("USBSER") != std::string::npos) return "usbser (CDC ACM)";
  return {};
}

}  // namespace

std::string AccessNote(const std::string& path) {
  // Share mode 0 asks for the port alone, so the test holds it for a moment and fails while
  // another program has it.
  HANDLE h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return "ok";
  }
  const DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED) return "busy: another program has it open";
  return WindowsErrorText(code);
}

PortListing ListSerialPorts(const PortMap* map, const std::string&, const std::string&) {
  PortListing listing;
  const std::vector<std::string> defaults = DefaultSerialDevices();
  std::vector<bool> comShown(kComCount + 1, false);
  // Once true it stays true: an FTDI timer of 16 sets it, 1 does not, and an unknown one counts as
  // 2.
  bool slowBridge = false;
  for (const auto& [device, name] : RegistryPorts()) {
    SerialPortInfo info;
    // Built with the same prefix as the defaults, since rows are matched by exact text: a map line
    // naming \\.\com3 does not match the row \\.\COM3.
    info.path = std::string(SystemDevicePaths().prefix) + name;
    info.device = device;
    info.access = AccessNote(info.path);
    info.driver = DriverOf(device);
    info.latencyTimerMs = FtdiLatencyTimer(name);
    // A timer found in the FTDI branch overrules the guess made from the device name.
    if (info.latencyTimerMs) info.driver = "FTDI";
    for (int com = 1; com <= kComCount; ++com) {
      const PortResolution r = ResolvePortName("COM" + std::to_string(com), map, defaults);
      if (!r.ok || r.target != info.path) continue;
      info.coms.push_back("COM" + std::to_string(com) + " (" + r.origin + ")");
      comShown[static_cast<size_t>(com)] = true;
    }
    // A bridge whose timer is not known may well be at its default.
    slowBridge =
        slowBridge || (info.driver.starts_with("FTDI") &&
                       info.latencyTimerMs.value_or(kLowestLatencyMs + 1) > kLowestLatencyMs);
    listing.devices.push_back(std::move(info));
  }
  if (slowBridge) listing.note = kSlowBridgeNote;
  for (int com = 1; com <= kComCount; ++com) {
    if (comShown[static_cast<size_t>(com)]) continue;
    const PortResolution r = ResolvePortName("COM" + std::to_string(com), map, defaults);
    // A default COMn that is not there is no news.
    if (r.ok && r.origin != "default") {
      listing.otherComs.push_back("COM" + std::to_string(com) + "  " + r.target + "  (" + r.origin +
                                  ")");
    }
  }
  return listing;
}

}  // namespace tavo
