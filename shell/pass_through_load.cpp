#include "shell/pass_through_load.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/file_bytes.h"
#include "srec/pass_through.h"

namespace tavo {

WriteOutcome PassThroughLoader::Button3Click() {
  WriterSession& s = session_;
  if (s.state.LineOperationRunning()) return {OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
  LoadScope running(s.state);
  const WriterProfile& p = s.profile;

  // With no port open (a first start makes no start-up opening) the stream
  // would go nowhere and still end with its success message: open the
  // selected port at the rate the monitor shows the loader's answers at.
  if (!s.port.handle.IsValid() && !OpenSelectedPort(s.link, p.link.monitorBitRate)) {
    if (s.state.EndOfProgram)
      return {OutcomeKind::kPortLost, WriteStep::kOpen, 0, kPortWouldNotReopen};
    ReportOpenFailure(s.link);
    return {OutcomeKind::kNotOpened, WriteStep::kOpen, 0, {}};
  }
  ResetPulseRtsSet(s.link);
  const WindowProfile& window = p.window;
  const std::optional<std::string> path = s.desk.ChooseFile(
      ParseFileFilter(window.openDialog.filter), window.openDialog.readOnlyChecked);
  WriteOutcome outcome{OutcomeKind::kCancelled, WriteStep::kProgramFile, 0, {}};
  if (path) {
    s.desk.SetStatus(p.passThrough.loadingMessage);
    std::string error;
    if (const std::optional<std::string> text = ReadFileBytes(*path, error)) {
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
      s.desk.SetStatus(UnreadableFileMessage(*path, error));
      outcome = {OutcomeKind::kFile, WriteStep::kProgramFile, 0, error};
    }
  }
  return outcome;
}

}  // namespace tavo
