/*
 * Gives the Windows answers about paths: the default ports are made from their numbers without
 * asking whether they exist, and the executable's folder is cut from its module path.
 */
#include <windows.h>

#include "platform/port_map.h"
#include "platform/windows_text.h"

namespace tavo {

DevicePathForm SystemDevicePaths() { return {"\\\\.\\", "\\\\.\\COMn"}; }  // \\.\COM3

// COMn is Windows' own COMn unless comports.conf says otherwise.
std::vector<std::string> DefaultSerialDevices(const std::string&, const std::string&) {
  std::vector<std::string> out;
  for (int com = 1; com <= kComCount; ++com)
    out.push_back(std::string(SystemDevicePaths().prefix) + "COM" + std::to_string(com));
  return out;
}

std::string ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".\\";
    // A count equal to the buffer's size means the path was cut short, so the buffer doubles, from
    // 260 to 520 and on, until there is room.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return Utf8FromWide(std::wstring_view(path).substr(0, slash + 1));
}

}  // namespace tavo
