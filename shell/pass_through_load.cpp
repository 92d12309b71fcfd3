#include "shell/pass_through_load.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/file_bytes.h"
#include "srec/pass_through.h"

namespace tavo {

WriteOutcome PassThroughLoader::Button3Click() {
  if (running_) return {OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
  running_ = true;
  WriterSession& s = session_;
  const WriterProfile& p = s.profile;

  ResetPulseRtsSet(s.link);
  const WindowProfile& window = p.window;
  const std::optional<std::string> path = s.desk.ChooseFile(
      ParseFileFilter(window.openDialog.filter), window.openDialog.readOnlyChecked);
  WriteOutcome outcome{OutcomeKind::kCancelled, WriteStep::kProgramFile, 0, {}};
  if (path) {
    s.desk.SetStatus(p.passThrough.loadingMessage);
    // A file that cannot be read ends the load quietly, the status line
    // keeping its message.
    if (const std::optional<std::string> text = ReadFileBytes(*path)) {
      StreamPassThrough(
          *text, p.srec, [&s](std::span<const uint8_t> group) { s.port.handle.Write(group); },
          [&s] { s.desk.PumpMessages(PumpWake::None()); });
      s.desk.SetStatus(p.passThrough.doneMessage);
      BeepIfSound(s.desk);
      // Nothing answers a stream; only a port that never opened or went away
      // tells that it did not arrive.
      outcome = PortFailure(s.port.handle, WriteStep::kLoad, OutcomeKind::kTimeout);
      if (outcome.kind == OutcomeKind::kTimeout) outcome = {};
    } else {
      outcome = {OutcomeKind::kFile, WriteStep::kProgramFile, 0, std::strerror(errno)};
    }
  }
  running_ = false;
  return outcome;
}

}  // namespace tavo
