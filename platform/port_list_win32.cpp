#include <windows.h>

#include <algorithm>

#include "platform/port_list.h"
#include "platform/windows_text.h"

// `tavo ports` on Windows: the ports the registry's SERIALCOMM list names.
namespace tavo {

namespace {

constexpr wchar_t kSerialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr int kLowestLatencyMs = 1;

// (driver's device name, port name) pairs: "\Device\VCP0" -> "COM3".
std::vector<std::pair<std::string, std::string>> RegistryPorts() {
  std::vector<std::pair<std::string, std::string>> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return ports;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    wchar_t value[256];
    DWORD valueBytes = sizeof value;
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                  reinterpret_cast<BYTE*>(value), &valueBytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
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
    if (a.second.size() != b.second.size()) return a.second.size() < b.second.size();
    return x && y ? *x < *y : a.second < b.second;
  });
  return ports;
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
  for (const auto& [device, name] : RegistryPorts()) {
    SerialPortInfo info;
    info.path = std::string(kDevicePrefix) + name;
    info.device = device;
    info.access = AccessNote(info.path);
    info.driver = DriverOf(device);
    for (int com = 1; com <= kComCount; ++com) {
      const PortResolution r = ResolvePortName("COM" + std::to_string(com), map, defaults);
      if (!r.ok || r.target != info.path) continue;
      info.coms.push_back("COM" + std::to_string(com) + " (" + r.origin + ")");
      comShown[static_cast<size_t>(com)] = true;
    }
    listing.devices.push_back(std::move(info));
  }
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

std::string PortListingText(const PortListing& listing) {
  std::string out;
  if (listing.devices.empty()) out += "No serial ports found.\n";
  bool ftdi = false;
  for (const SerialPortInfo& d : listing.devices) {
    std::string coms;
    for (const std::string& c : d.coms) coms += (coms.empty() ? "" : ", ") + c;
    out += d.path + "  (" + d.device + ")\n";
    out += "    " + (coms.empty() ? std::string("no COM name of the writers") : coms) + "\n";
    out += "    access: " + d.access + "\n";
    if (!d.driver.empty()) out += "    driver: " + d.driver + "\n";
    ftdi = ftdi || d.driver.starts_with("FTDI");
  }
  if (ftdi) {
    out +=
        "A USB bridge holds every answer up to its latency timer (16 ms by default).\n"
        "Set it to " +
        std::to_string(kLowestLatencyMs) +
        " ms: Device Manager > Ports (COM & LPT) > the port > Port Settings >\n"
        "Advanced > Latency Timer (msec).\n";
  }
  for (const std::string& other : listing.otherComs) out += other + "\n";
  return out;
}

}  // namespace tavo
