// Opens the ports of a real desk: a COM name goes through the port map, then
// the name picks the backend (rfc2217:// for network serial, anything else a
// termios device).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm/comm_port.h"
#include "platform/port_map.h"

namespace tavo {

// The first comports.conf found (in the program's folders, then the user's
// configuration directory); no map when there is none.
struct LoadedPortMap {
  bool ok = true;  // false: the file found is malformed
  std::optional<PortMap> map;
  std::string error;
};
LoadedPortMap LoadPortMap(const std::string& executableDir, const std::string& besideProgram = {});

class SystemPortOpener : public PortOpener {
 public:
  explicit SystemPortOpener(std::string executableDir);
  // A second folder to read comports.conf from, after the first.
  void AlsoLookIn(std::string besideProgram) { besideProgram_ = std::move(besideProgram); }

  std::unique_ptr<CommPort> Open(std::string_view name, std::string& error) override;
  // Missing, busy, permission, network: as the command-line writer's advice
  // tells them apart.
  std::string FailureReason(std::string_view name, const std::string& error) const override;

  // What `name` stands for now (the port map is read anew at every call, so
  // an edited comports.conf counts at the next opening).
  PortResolution Resolve(std::string_view name) const;

 private:
  std::string executableDir_;
  std::string besideProgram_;
};

}  // namespace tavo
