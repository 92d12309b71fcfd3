// One running writer: its profile, the session's state, the process-wide
// port and the desk it reports to. The write button's handler dispatches on
// the profile's protocol family.
#pragma once

#include <optional>
#include <string>

#include "bootproto/bit_rate.h"
#include "bootproto/write_checks.h"
#include "platform/comm/port_handle.h"
#include "platform/desk.h"
#include "serial/link.h"
#include "serial/write_outcome.h"
#include "shell/writer_profile.h"
#include "srec/program_image.h"

namespace tavo {

struct WriterSession {
  WriterSession(const WriterProfile& p, Desk& d, PortOpener& opener)
      : profile(p), desk(d), port(opener), link{state, desk, port, profile.link} {}
  WriterSession(const WriterSession&) = delete;
  WriterSession& operator=(const WriterSession&) = delete;

  const WriterProfile& profile;
  Desk& desk;
  SessionState state;
  SharedPort port;
  Link link;
  // The write-kernel file: kernelFileName beside the executable, unless the
  // command line names another.
  std::string kernelPath;
  // A boot-program chip's programming rate asked for on the command line.
  std::optional<ProgrammingRate> programmingRate;
  // A boot-program chip's checks asked for on the command line, and what the
  // last write found.
  WriteChecks checks;
  CheckResult checked;
  // When set, the write takes this image (decoded, tail placed) instead of
  // asking the desk for a file; nobody writes to it.
  const ProgramImageResult* preparedImage = nullptr;
};

// The write button (Button1Click): the whole write of the profile's family.
WriteOutcome WriteButtonClick(WriterSession& session);

// The program's edge, after a handler has returned: a fatal opening failure
// ends the process with status 0 here (a desktop program, tavo's one board).
void EndIfOpeningWasFatal(WriterSession& session);

// The tail length the family places behind the image.
uint32_t ImageTailLength(const WriterProfile& profile);

// Decodes `text` as the profile's write would and places the family's tail
// behind it: the image a write with preparedImage sends. !ok, with the
// reason in `message`, when the file is refused.
ProgramImageResult PrepareProgramImage(const WriterProfile& profile, std::string_view text);

}  // namespace tavo
