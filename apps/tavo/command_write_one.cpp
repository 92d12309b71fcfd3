#include "apps/tavo/command_write_one.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "apps/tavo/pre_write_checks.h"
#include "apps/tavo/terminal_desk.h"
#include "apps/tavo/watched_port.h"
#include "platform/comm/system_opener.h"
#include "platform/comm/tracing_port.h"
#include "platform/console.h"
#include "platform/exit_status.h"
#include "platform/open_advice.h"
#include "platform/port_map.h"
#include "platform/virtual_clock.h"
#include "serial/link.h"
#include "serial/write_outcome.h"
#include "shell/writer_session.h"

namespace tavo {
namespace {

// The desk's COM button stands for the port named on the command line.
class CommandLinePortOpener : public PortOpener {
 public:
  CommandLinePortOpener(PortOpener& inner, std::string port)
      : inner_(inner), port_(std::move(port)) {}
  std::unique_ptr<CommPort> Open(std::string_view, std::string& error) override {
    auto port = inner_.Open(port_, error);
    if (!port) {
      lastError_ = error;
      if (opened_ > 0 && status) statusAtReopen = status();
      return port;
    }
    ++opened_;
    return std::make_unique<WatchedPort>(std::move(port), callFailed_);
  }
  const std::string& LastError() const { return lastError_; }
  // Whether an opening before succeeded: a failure now is the closing reopen.
  bool OpenedBefore() const { return opened_ > 0; }
  bool CallFailed() const { return callFailed_; }
  std::function<std::string()> status;  // the desk's status line
  std::string statusAtReopen;           // as the write left it

 private:
  PortOpener& inner_;
  std::string port_;
  std::string lastError_;
  int opened_ = 0;
  bool callFailed_ = false;
};

// One board's port, opener and profile, as the write and its failure need them.
struct OneBoard {
  const WriterProfile& profile;
  const std::string& port;
  SystemPortOpener& system;
  CommandLinePortOpener& opener;
};

// Only a failed opening ends the process from inside the write. When it is
// the closing reopen, the write's own ending decides the exit status.
[[noreturn]] void EndAtOpenFailure(const OneBoard& b) {
  if (b.opener.OpenedBefore()) {
    const bool written = b.opener.statusAtReopen == DoneMessage(b.profile);
    if (!written) PrintConnectionLoss(b.port, b.opener.CallFailed());
    std::fprintf(stderr, "tavo: %s %s for the closing reset failed: %s\n",
                 written ? "the program is written, but reopening" : "reopening", b.port.c_str(),
                 b.opener.LastError().c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(written ? kExitOk : kExitFailed);
  }
  std::fprintf(stderr, "tavo: cannot open %s: %s\n", b.port.c_str(), b.opener.LastError().c_str());
  AdviceContext context;
  context.modemManagerRunning = ModemManagerRunning();
  const std::string advice =
      OpenFailureAdvice(b.port, b.system.Resolve(b.port), b.opener.LastError(), context);
  std::fputs(advice.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(kExitPortUnavailable);
}

// What is known of a failed write beyond its status messages; returns the
// exit status of a failure.
int ReportWriteFailure(const OneBoard& b, const WriteOutcome& outcome, const PortResolution& before,
                       CommPort* port) {
  const std::string target = before.ok ? before.target : b.port;
  if (outcome.kind == OutcomeKind::kPortLost) PrintConnectionLoss(target, b.opener.CallFailed());
  if (port != nullptr && !port->Problem().empty()) {
    std::fprintf(stderr, "tavo: %s\n", port->Problem().c_str());
  }
  // A device pulled out during the write shows as a time-out on the status
  // line; say what it was (a network link's end is named just above).
  if (outcome.kind == OutcomeKind::kPortLost && !target.starts_with("rfc2217://")) {
    std::fprintf(stderr, "tavo: the port was lost during the write: %s\n", outcome.reason.c_str());
  }
  if (before.ok) {
    const std::string advice = VanishedDeviceAdvice(before.target);
    if (!advice.empty()) {
      std::fprintf(stderr, "tavo: the port vanished during the write:\n%s", advice.c_str());
    }
  }
  return kExitFailed;
}

TerminalDesk::Options OneBoardDeskOptions(const Arguments& a,
                                          const std::optional<ProgrammingRate>& rate) {
  TerminalDesk::Options options;
  options.drawProgress = IsTerminal(stdout);
  options.beep = a.beep;
  options.file = a.files[0];
  const uint32_t asked = rate ? rate->requested : 0;
  options.explain = [asked](std::string_view status) { return FailureExplanation(status, asked); };
  return options;
}

}  // namespace

int WriteOne(const Arguments& a, const std::string& port, const WriterProfile& profile,
             const std::optional<ProgrammingRate>& rate, const WriteChecks& checks,
             const std::string& folder, const std::string& kernelPath) {
  SystemPortOpener system(folder);
  SteadyClock clock;
  TracingOpener tracing(system, std::cerr, clock);
  PortOpener& base = a.trace ? static_cast<PortOpener&>(tracing) : system;
  CommandLinePortOpener opener(base, port);
  const OneBoard board{profile, port, system, opener};

  TerminalDesk::Options options = OneBoardDeskOptions(a, rate);
  options.endProcess = [&board](int) { EndAtOpenFailure(board); };
  TerminalDesk desk(options);
  opener.status = [&desk] { return desk.Status(); };
  // A terminal has no window to read the fatal message in: end at once.
  WriterProfile immediate = profile;
  immediate.link.openFailureWaitTicks = 0;
  WriterSession session(immediate, desk, opener);
  session.kernelPath = kernelPath;
  session.programmingRate = rate;
  session.checks = checks;
  desk.SetTickHandler([&session] { TimerStep(session.state, {}); });
  // Every opening failure is the end here: there is no window to keep.
  session.state.ExitOnOpenFailure = true;
  // What the port stands for as the write starts: a COM name left to the
  // default order stands for nothing once its device is gone.
  const PortResolution before = system.Resolve(port);
  const WriteOutcome outcome = WriteButtonClick(session);
  EndIfOpeningWasFatal(session);
  desk.Finish();
  if (outcome.Ok()) return kExitOk;
  // The status line keeps the program's text; the chip's own code is named here.
  if ((outcome.kind == OutcomeKind::kRefused && !outcome.reason.empty() &&
       (outcome.step == WriteStep::kDataBlocks || outcome.step == WriteStep::kEndFrame)) ||
      outcome.kind == OutcomeKind::kWrongChip) {
    std::fprintf(stderr, "tavo: %s\n", DescribeOutcome(outcome).c_str());
  }
  return ReportWriteFailure(board, outcome, before, session.port.handle.Port());
}

}  // namespace tavo
