#include <cstdio>
#include <string>

#include "apps/tavo/commands.h"
#include "apps/tavo/help_texts.h"
#include "platform/comm/system_opener.h"
#include "platform/exit_status.h"
#include "platform/port_list.h"
#include "shell/writer_profile.h"

namespace tavo {

int PortsCommand(const Arguments& a) {
  if (a.help) return PrintHelp(kPortsHelp);
  const WriterProfile* profile = nullptr;
  if (!a.chip.empty()) {
    profile = FindProfile(a.chip);
    if (!profile) return UsageError("unknown chip " + a.chip, "ports");
  }
  const LoadedPortMap loaded = LoadPortMap(ProgramDir(a, profile));
  // A malformed file leaves every COM name unresolved, but the devices are
  // still worth seeing; the error goes below them.
  PortListing listing = ListSerialPorts(loaded.map ? &*loaded.map : nullptr);
  if (!loaded.ok) {
    for (SerialPortInfo& d : listing.devices) d.coms = {"no COM name: comports.conf is malformed"};
    listing.otherComs.clear();
  }
  std::fputs(PortListingText(listing).c_str(), stdout);
  if (!loaded.ok) {
    std::fflush(stdout);
    std::fprintf(stderr, "tavo: %s\n", loaded.error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tavo
