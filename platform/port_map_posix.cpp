#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/port_map.h"

namespace tavo {

namespace {

// The number after a device prefix, or -1.
int DeviceNumber(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return -1;
  int n = 0;
  for (char c : std::string_view(name).substr(prefix.size())) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The first word of a small file of sysfs; "" when there is none.
std::string FirstWord(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string word;
  in >> word;
  return word;
}

}  // namespace

DevicePathForm SystemDevicePaths() { return {"/", "/dev/..."}; }

std::vector<std::string> DefaultSerialDevices(const std::string& devRoot,
                                              const std::string& sysRoot) {
  namespace fs = std::filesystem;
  std::vector<std::pair<int, std::string> > usb, acm, onBoard;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(devRoot, ec)) {
    const std::string name = entry.path().filename().string();
    if (int n = DeviceNumber(name, "ttyUSB"); n >= 0) usb.emplace_back(n, name);
    if (int n = DeviceNumber(name, "ttyACM"); n >= 0) acm.emplace_back(n, name);
    if (int n = DeviceNumber(name, "ttyS"); n >= 0) {
      // The kernel makes ttyS nodes for every possible UART; "type" 0 means
      // no hardware answered at that address.
      const std::string type = FirstWord(fs::path(sysRoot) / "class/tty" / name / "type");
      if (!type.empty() && type != "0") onBoard.emplace_back(n, name);
    }
  }
  std::vector<std::string> out;
  for (auto* group : {&usb, &acm, &onBoard}) {
    std::sort(group->begin(), group->end());
    for (const auto& [n, name] : *group) out.push_back(devRoot + "/" + name);
  }
  return out;
}

std::string ExecutableDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return exe.parent_path().string() + "/";
}

}  // namespace tavo
