#include "shell/pass_through_load.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_bytes.h"
#include "srec/pass_through.h"

namespace tavo {

WriteOutcome PassThroughLoader::LoadProgram() {
  WriterSession& s = session_;
  if (s.state.LineOperationRunning()) return {OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
  const WriteOutcome outcome = Load();
  // A reset pressed during the load runs now that the load has ended.
  if (const std::function<void()> reset = std::exchange(s.state.ResetAfterLoad, nullptr)) reset();
  return outcome;
}

WriteOutcome PassThroughLoader::Load() {
  WriterSession& s = session_;
  LoadScope running(s.state);
  const WriterProfile& p = s.profile;

  // With no port open (a first start makes no start-up opening) the stream
  // would go nowhere and still end with its success message: open the
  // selected port at the rate the monitor shows the loader's answers at.
  // That opening never ends the program, whatever a start-up made fatal.
  if (!s.port.handle.IsValid() && !OpenSelectedPortNotFatally(s.link, p.link.monitorBitRate)) {
    ReportOpenFailure(s.link);
    return {OutcomeKind::kNotOpened, WriteStep::kOpen, 0, {}};
  }
  ResetPulseRtsSet(s.link);
  const WindowProfile& window = p.window;
  const std::optional<std::string> path =
      s.state.Closing ? std::nullopt
                      : s.desk.ChooseFile(ParseFileFilter(window.openDialog.filter),
                                          window.openDialog.readOnlyChecked);
  WriteOutcome outcome{OutcomeKind::kCancelled, WriteStep::kProgramFile, 0, {}};
  if (!path) return outcome;
  s.desk.SetStatus(p.passThrough.loadingMessage);
  std::string error;
  const std::optional<std::string> text = ReadFileBytes(*path, error);
  if (!text) {
    s.desk.SetStatus(UnreadableFileMessage(*path, error));
    return {OutcomeKind::kFile, WriteStep::kProgramFile, 0, error};
  }
  const StreamStop stop{[&s] { return s.state.Closing; },
                        [&s] { return s.state.ResetAfterLoad != nullptr; }};
  // A reset pressed while the dialog was up stops the load before its first line.
  const bool whole =
      !stop.now() && !stop.atLineEnd() &&
      StreamPassThrough(
          *text, p.srec, [&s](std::span<const uint8_t> group) { s.port.handle.Write(group); },
          [&s] { s.desk.PumpMessages(PumpWake::None()); }, stop);
  if (!whole) {
    s.desk.SetStatus(kLoadStoppedMessage);
    return {OutcomeKind::kCancelled, WriteStep::kLoad, 0, {}};
  }
  s.desk.SetStatus(p.passThrough.doneMessage);
  BeepIfSound(s.desk);
  // Nothing answers a stream; only a port that never opened or went away
  // tells that it did not arrive.
  outcome = PortFailure(s.port.handle, WriteStep::kLoad, OutcomeKind::kTimeout);
  if (outcome.kind == OutcomeKind::kTimeout) outcome = {};
  return outcome;
}

}  // namespace tavo
