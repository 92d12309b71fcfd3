// One running writer: its profile, the main window's state, the process-wide
// port and the desk it reports to. The write button's handler dispatches on
// the profile's protocol family.
#pragma once

#include <optional>
#include <string>

#include "bootproto/bit_rate.h"
#include "platform/comm/port_handle.h"
#include "platform/desk.h"
#include "serial/link.h"
#include "shell/writer_profile.h"

namespace tavo {

struct WriterSession {
  WriterSession(const WriterProfile& p, Desk& d, PortOpener& opener)
      : profile(p), desk(d), port(opener), link{state, desk, port, profile.link} {}
  WriterSession(const WriterSession&) = delete;
  WriterSession& operator=(const WriterSession&) = delete;

  const WriterProfile& profile;
  Desk& desk;
  MainWindowState state;
  SharedPort port;
  Link link;
  // The write-kernel file: kernelFileName beside the executable, unless the
  // command line names another.
  std::string kernelPath;
  // A boot-program chip's programming rate asked for on the command line.
  std::optional<ProgrammingRate> programmingRate;
};

// The write button (Button1Click): the whole write of the profile's family.
void WriteButtonClick(WriterSession& session);

// The tail length the family places behind the image.
uint32_t ImageTailLength(const WriterProfile& profile);

}  // namespace tavo
