/*
 * Builds the Linux list of serial ports: one row for each by-id link and one for each device node,
 * with its real device, access, driver, latency timer and the COM names that lead to it. Every COM
 * name is resolved again for each row, and a second pass collects the names no row took. The
 * resolver gets only the nodes as defaults, so a default COM name stands for a node and not for
 * its link.
 */
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/comm/low_latency.h"
#include "platform/port_list.h"

namespace tavo {

namespace {

namespace fs = std::filesystem;

constexpr int kLowestLatencyMs = 1;

std::string Canonical(const std::string& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  // On failure, as for a dangling link, the path comes back unchanged, so comparisons fall back to
  // its text.
  return ec ? path : real.string();
}

// A bridge whose latency timer is above 1 ms: the udev rule that lowers it
// at every plugging in.
std::string LatencyAdvice(const SerialPortInfo& d) {
  // A timer of 16 gives the advice; 1 or an unknown timer gives none.
  if (!d.latencyTimerMs || *d.latencyTimerMs <= kLowestLatencyMs) return "";
  return "    The adapter holds every answer up to " + std::to_string(*d.latencyTimerMs) +
         " ms. tavo asks it for 1 ms at each\n"
         "    opening; a udev rule sets 1 ms whenever it is plugged in, for every program:\n"
         "      echo '" +
         LowLatencyUdevRule(d.subsystem, d.driver) + "' | sudo tee " + kLowLatencyRuleFile +
         "\n      " + UdevReloadCommand(d.subsystem) + "\n";
}

}  // namespace

std::string AccessNote(const std::string& path) {
  if (::access(path.c_str(), R_OK | W_OK) == 0) return "ok";
  // Saved at once, as the later calls may overwrite errno.
  const int error = errno;
  if (error != EACCES) return std::strerror(error);
  struct stat st {};
  std::string group;
  if (::stat(path.c_str(), &st) == 0) {
    if (const struct group* g = ::getgrgid(st.st_gid)) group = g->gr_name;
  }
  // A group of root's own gives an ordinary user nothing to join.
  if (group.empty() || st.st_gid == 0) {
    return "permission denied: the device is root's alone (a udev rule can give it to the "
           "dialout group)";
  }
  return "permission denied: join the group '" + group + "' (sudo usermod -aG " + group +
         " $USER, then log in again)";
}

PortListing ListSerialPorts(const PortMap* map, const std::string& devRoot,
                            const std::string& sysRoot) {
  PortListing listing;
  const std::vector<std::string> nodes = DefaultSerialDevices(devRoot, sysRoot);
  std::vector<std::string> paths;
  std::error_code ec;
  std::vector<std::string> byId;
  for (const auto& entry : fs::directory_iterator(devRoot + "/serial/by-id", ec)) {
    byId.push_back(entry.path().string());
  }
  std::sort(byId.begin(), byId.end());
  paths.insert(paths.end(), byId.begin(), byId.end());
  paths.insert(paths.end(), nodes.begin(), nodes.end());

  // Indexed by the COM number itself, so slot 0 stays unused.
  std::vector<bool> comShown(kComCount + 1, false);
  for (const std::string& path : paths) {
    SerialPortInfo info;
    info.path = path;
    info.device = Canonical(path);
    info.access = AccessNote(path);
    // Sysfs goes by the kernel's name for the node, so the lookup takes ttyUSB0 from the resolved
    // device and not the name of a by-id link.
    const SerialDriverInfo hardware =
        DescribeSerialDriver(fs::path(info.device).filename().string(), sysRoot);
    info.driver = hardware.driver;
    info.subsystem = hardware.subsystem;
    info.latencyTimerMs = hardware.latencyTimerMs;
    info.latencyAdvice = LatencyAdvice(info);
    for (int com = 1; com <= kComCount; ++com) {
      const PortResolution r = ResolvePortName("COM" + std::to_string(com), map, nodes);
      if (!r.ok || r.target.starts_with("rfc2217://")) continue;
      // A COM line naming the by-id link and one naming the node both match
      // the node; show each under the name it was given.
      const bool same =
          r.target == path || (Canonical(r.target) == info.device &&
                               std::find(paths.begin(), paths.end(), r.target) == paths.end());
      // With a by-id link and its node /dev/ttyUSB0 both listed, a COM1 aimed at /dev/ttyUSB0
      // appears on the node's row only. A target that reaches the node through some third link is
      // in neither row's path, so it appears on both.
      if (!same) continue;
      info.coms.push_back("COM" + std::to_string(com) + " (" + r.origin + ")");
      comShown[static_cast<size_t>(com)] = true;
    }
    listing.devices.push_back(std::move(info));
  }
  for (int com = 1; com <= kComCount; ++com) {
    if (comShown[static_cast<size_t>(com)]) continue;
    const PortResolution r = ResolvePortName("COM" + std::to_string(com), map, nodes);
    // Network targets and paths without a row land here. A name that does not resolve is dropped,
    // such as COM3 with no map line and two nodes.
    if (r.ok) {
      listing.otherComs.push_back("COM" + std::to_string(com) + "  " + r.target + "  (" + r.origin +
                                  ")");
    }
  }
  return listing;
}

}  // namespace tavo
