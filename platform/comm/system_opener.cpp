/*
 * Turns a port name into an open port. The name is resolved through the port map and this
 * machine's serial devices, and the form of the resulting target picks the network or the local
 * backend. The map is read from disk at each resolution, so an edited file counts from the next
 * call on. A failed resolution ends the opening before a backend is tried.
 */
#include "platform/comm/system_opener.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/comm/rfc2217_port.h"
#ifdef _WIN32
#include "platform/comm/win32_port.h"
#else
#include "platform/comm/termios_port.h"
#endif
#include "platform/open_advice.h"
#include "platform/ssh_url.h"

namespace tavo {

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";

// A serial device of this machine, by the system's own backend.
std::unique_ptr<CommPort> OpenLocalPort(const std::string& path, std::string& error) {
#ifdef _WIN32
  return OpenWin32Port(path, error);
#else
  return OpenTermiosPort(path, error);
#endif
}

}  // namespace

SystemPortOpener::SystemPortOpener(std::string executableDir)
    : executableDir_(std::move(executableDir)) {}

LoadedPortMap LoadPortMap(const std::string& executableDir, const std::string& besideProgram) {
  LoadedPortMap loaded;
#ifdef _WIN32
  // %APPDATA%\tavo\comports.conf after the executable's folder.
  std::vector<std::string> paths =
      PortMapSearchPaths(executableDir, std::getenv("APPDATA"), nullptr);
#else
  std::vector<std::string> paths =
      PortMapSearchPaths(executableDir, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
#endif
  // Second place, after the first search path and ahead of the rest; the search list must not be
  // empty here. The file name is appended as is, with no separator added.
  if (!besideProgram.empty()) paths.insert(paths.begin() + 1, besideProgram + kPortMapFileName);
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    PortMapParseResult parsed = ParsePortMap(text.str(), path);
    // The first file that opens decides, even when it does not parse: its error is returned
    // instead of falling through to a later map that could send the name to another device.
    loaded.ok = parsed.ok;
    loaded.error = parsed.error;
    if (parsed.ok) loaded.map = std::move(parsed.map);
    return loaded;
  }
  return loaded;
}

PortResolution SystemPortOpener::Resolve(std::string_view name) const {
  const LoadedPortMap loaded = LoadPortMap(executableDir_, besideProgram_);
  if (!loaded.ok) {
    PortResolution failed;
    failed.error = loaded.error;
    return failed;
  }
  return ResolvePortName(name, loaded.map ? &*loaded.map : nullptr, DefaultSerialDevices());
}

std::unique_ptr<CommPort> SystemPortOpener::Open(std::string_view name, std::string& error) {
  const PortResolution where = Resolve(name);
  if (!where.ok) {
    error = where.error;
    return nullptr;
  }
  // The far tavo writes such a board; a port here would need the line itself.
  if (IsSshUrl(where.target)) {
    error = std::string(name) + " stands for " + where.target +
            ", a board behind SSH: tavo write writes it; a desktop program reaches a far board "
            "through rfc2217://";
    return nullptr;
  }
  std::unique_ptr<CommPort> port = where.target.starts_with(kRfc2217Scheme)
                                       ? OpenRfc2217Port(where.target, error)
                                       : OpenLocalPort(where.target, error);
  if (!port && where.target != name)
    error = std::string(name) + " (" + where.target + "): " + error;
  return port;
}

std::string SystemPortOpener::FailureReason(std::string_view name, const std::string& error) const {
  // Resolves afresh, so the reason reflects the map and devices as they are now, not as they were
  // when the opening failed.
  return std::string(OpenFailureReasonText(ClassifyOpenFailure(Resolve(name), error)));
}

}  // namespace tavo
