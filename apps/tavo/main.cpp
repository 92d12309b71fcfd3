// tavo: the command-line writer. It runs the same write code as the desktop
// programs on a terminal desk; the file named on the command line takes the
// place of the file dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tavo/check_options.h"
#include "apps/tavo/command_line.h"
#include "apps/tavo/events.h"
#include "apps/tavo/multi_write.h"
#include "apps/tavo/placement_warnings.h"
#include "apps/tavo/pre_write_checks.h"
#include "apps/tavo/rate_option.h"
#include "apps/tavo/remote_write.h"
#include "apps/tavo/run_checks.h"
#include "apps/tavo/terminal_desk.h"
#include "apps/tavo/watched_port.h"
#include "platform/comm/system_opener.h"
#include "platform/comm/tracing_port.h"
#include "platform/console.h"
#include "platform/exit_status.h"
#include "platform/file_bytes.h"
#include "platform/file_text.h"
#include "platform/open_advice.h"
#include "platform/port_list.h"
#include "platform/port_map.h"
#include "platform/program_folder.h"
#include "shell/parameter_file.h"
#include "shell/status_messages.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"

namespace tavo {
namespace {

constexpr const char* kMainHelp = R"(Usage: tavo COMMAND [OPTIONS]

Write a Motorola S-record program into a board's flash over a serial port.

Commands:
  write    write a program into the flash of a board in boot mode
  decode   write the image that would be sent to a file
  ports    list the serial devices, the COM names they stand for and
           whether you may open them
  rates    list the programming rates a boot-program chip takes
  messages print every status message with its meaning (Markdown)

Options:
  -h, --help     show this help (also: tavo COMMAND --help)
  --version      print the version

Chips: @CHIPS@

Exit status: 0 written, 1 the write failed (the message says why),
2 usage error, 3 the port could not be opened.
)";

constexpr const char* kWriteHelp =
    R"(Usage: tavo write --chip CHIP --port PORT [--kernel KFILE] [--rate R] [--verify[=sum|read]]
                  [--skip-blank] [--beep] [--trace] FILE
       tavo write --chip CHIP [--port PORT]... [--ports PFILE]... [--rate R]
                  [--verify[=sum|read]] [--skip-blank]
                  [--retries K] [--report REPORT.json [--report-overwrite]]
                  [--kernel KFILE] FILE

Resets the board through DTR and RTS, brings its chip into boot mode and
writes FILE (Motorola S-record) into its flash. Every status message is
printed on a line of its own; on a terminal a progress bar is drawn.

  --chip CHIP    @CHIPS@
  --kernel KFILE the write-kernel file of a kernel-download chip
                 (@KERNEL_CHIPS@); by default wkCHIP.s in tavo's
                 folder (below)
  --port PORT    COM1 to COM6 (through comports.conf), a device path such as
                 /dev/ttyUSB0, rfc2217://HOST:PORT for network serial, or
                 ssh://[USER@]HOST[:P]/FARPORT for a board on a machine you
                 log in to: the tavo there writes it (below)
  --rate R       program at R bit/s instead of 38400 (boot-program chips):
                 checked against the chip's divisor first, and the port is
                 set to the rate the chip really runs at (see tavo rates)
  --verify[=sum|read]
                 boot-program chips: after the write, compare the chip's own
                 sum of its user area with the image's (sum, the default);
                 read also reads back every programmed byte and names the
                 first difference. A difference fails the write (exit 1)
  --skip-blank   boot-program chips: do not send units that are all 0xFF
                 (the erase has left them so); the summary says how many
  --beep         ring the terminal bell where the desktop program beeps
  --trace        print every byte sent and received, and every line and
                 rate change, with its time to standard error (one port only)
  -h, --help     show this help

Many boards: with several --port, or --ports PFILE (one port a line, '#'
comments; several files add up), FILE is decoded once and every board is
written at the same time, each on its own port; one board's failure stops no
other; at most 256 boards a run. Every port, every line of every ports file,
the retries, the rate and the report's place are checked before any board is
touched, and every port is resolved to what it opens (COM names through
comports.conf, links followed, host names to addresses): two names of one
port are refused. A port another writer holds (a locked device, a busy
network server) fails its board at once, "in use by another writer". On a
terminal one line a board shows its progress (where the boards outnumber the
rows, a line of counts and the boards still writing, with each finished
board's line printed above them); otherwise each status change is a line
beginning with the port. The image's CRC-32 and a summary table end the run:
each board's check (sum ok, read ok, not verified) and result. Ctrl-C (or
SIGTERM, SIGHUP) stops every write by its failure path (the ports are closed)
and summarises; a second Ctrl-C waits for no board still closing, calls it
stopped and summarises at once.
  --retries K    write a board whose write failed again, up to K times,
                 after a pause of 1 s, 2 s, 4 s, then 8 s (not a port in use)
  --report FILE  a JSON report: tavo's version, the start and end (UTC), the
                 image's size, SHA-256 and CRC-32; each board's port and what
                 it resolved to, rate, outcome, how its tries went, last
                 message, bytes, seconds, every try's outcome, the check that
                 passed (--verify), the units skipped and every status line.
                 A file that appeared there meanwhile is kept (the report goes
                 beside it); one that cannot be written is printed whole
  --report-overwrite
                 replace an existing report (otherwise it is refused)
  --events json  one JSON object a line on standard output in place of the
                 lines and the summary: hello (with the format's version),
                 status, progress, verify, outcome and end. FILE - reads the
                 program from standard input
  --held-input   with --events json and FILE -: the program comes in sized
                 frames and standard input stays open, its end stopping every
                 write (how tavo runs itself on a far machine)

Boards on another machine: an ssh:// port (also in a ports file or in
comports.conf) runs tavo on that machine through your own ssh client (its
configuration, keys, agent and known hosts; TAVO_SSH names another command
line), one connection and one far tavo a machine for all of its boards. FILE
is checked here and sent there; the far boards' events come back into the
same lines, summary and report. FARPORT is the far machine's own name: /COMn,
/rfc2217://HOST:PORT, or a device path. With more than one board, ssh runs in
batch mode (no prompt).
  --remote-tavo PATH
                 the tavo to run on the far machines (default: tavo from
                 their PATH)
  Exit status: 0 every board written, 1 any failed or was stopped, 3 only
  boards that no try reached (not opened, in use), 2 usage error (before any
  board is touched).

Folder: tavo reads comports.conf (then ~/.config/tavo/comports.conf) and the
default write kernel from the folder it was started from when it is started
by a path (./tavo, or a symbolic link to tavo in a board folder); started by
name from PATH, from the chip's folder ~/.local/share/tavo/tavoCHIP/, which
the desktop program started from the menu uses as well.

Exit status: 0 after the write ended with its success message, 1 after any
failure message or a file refused before the board is touched (the program
file, its size against the chip's flash, the write kernel), 2 for a usage
error, 3 when the port cannot be opened (the reason and what to do about it
are printed).
)";

constexpr const char* kDecodeHelp = R"(Usage: tavo decode --chip CHIP FILE -o IMAGE

Decodes FILE as the writer for CHIP would and writes the image it would send
(without the tail block) to IMAGE, then prints its size in bytes.

  --chip CHIP    @CHIPS@
  -o IMAGE       the output file
  -h, --help     show this help
)";

// The folder of comports.conf and of the default write kernel: where tavo was
// started from (a link to tavo in a board folder counts as that folder), or,
// when it was started by name from PATH, the user's folder of the chip's
// desktop program (~/.local/share/tavo/tavoNNNN/), so that both find the same
// files; without a chip, tavo's own folder.
std::string ProgramDir(const Arguments& a, const WriterProfile* profile) {
  return ChooseProgramFolder(a.argv0.c_str(), profile != nullptr ? ProgramFolderName(*profile) : "")
      .dir;
}

// A help text with the chip lists of the profiles in place of @CHIPS@ (all
// of them) and @KERNEL_CHIPS@ (the kernel-download ones).
std::string Help(const char* text) {
  std::string chips;
  std::string kernelChips;
  const std::string_view prefix = "tavo";
  for (const WriterProfile& p : AllProfiles()) {
    const std::string number = p.deliverable.substr(prefix.size());
    chips += (chips.empty() ? "" : " ") + number;
    if (p.family == ProtocolFamily::kKernelDownload) {
      kernelChips += (kernelChips.empty() ? "" : ", ") + number;
    }
  }
  std::string help = text;
  const auto fill = [&help](std::string_view mark, const std::string& value) {
    for (size_t at = help.find(mark); at != std::string::npos; at = help.find(mark, at)) {
      help.replace(at, mark.size(), value);
    }
  };
  fill("@CHIPS@", chips);
  fill("@KERNEL_CHIPS@", kernelChips);
  return help;
}

int PrintHelp(const char* text) {
  std::fputs(Help(text).c_str(), stdout);
  return kExitOk;
}

int Decode(const Arguments& a) {
  if (a.help) return PrintHelp(kDecodeHelp);
  const WriterProfile* profile = FindProfile(a.chip);
  if (!profile)
    return UsageError(a.chip.empty() ? "--chip is required" : "unknown chip " + a.chip, "decode");
  if (a.files.size() != 1) return UsageError("name one S-record file", "decode");
  if (a.output.empty()) return UsageError("-o IMAGE is required", "decode");
  if (const std::string same = CheckDecodeOutput(a.files[0], a.output); !same.empty()) {
    std::fprintf(stderr, "tavo: %s\n", same.c_str());
    return kExitFailed;
  }
  const ProgramCheck check = CheckProgramFile(*profile, a.files[0]);
  if (!check.readError.empty()) {
    std::fprintf(stderr, "tavo: %s\n", check.readError.c_str());
    return kExitFailed;
  }
  const ProgramImageResult& r = check.decoded;
  std::printf("%s\n", r.message.c_str());
  if (!r.ok) return kExitFailed;
  PrintPlacementWarnings(a.files[0], r);
  if (!check.flashError.empty()) {
    std::printf("%s\n", check.flashError.c_str());
    return kExitFailed;
  }
  const std::string written = WriteFileBytes(
      a.output,
      std::string_view(reinterpret_cast<const char*>(r.image.storage.data()), r.image.count));
  if (!written.empty()) {
    std::fprintf(stderr, "tavo: cannot write %s: %s\n", a.output.c_str(), written.c_str());
    return kExitFailed;
  }
  std::printf("%u bytes\n", r.image.count);
  // The process ends here: giving the file's text and the image back page
  // by page would only cost time.
  std::fflush(stdout);
  std::_Exit(kExitOk);
}

constexpr const char* kPortsHelp = R"(Usage: tavo ports [--chip CHIP]

Lists the serial devices present (stable /dev/serial/by-id names first, then
USB and ACM adapters, then on-board ports with hardware behind them), the COM
name each stands for and where that comes from (a comports.conf line, or the
default order), and whether you may open it. COM names that stand for a
network port or an absent device are listed after them. A USB adapter shows
its driver and latency timer; where the timer is above 1 ms, the udev rule
that lowers it is given.

comports.conf is the one `tavo write` would read: in the folder tavo was
started from, or with --chip and tavo started by name, in the chip's folder
~/.local/share/tavo/tavoCHIP/; then ~/.config/tavo/comports.conf.
)";

int Ports(const Arguments& a) {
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

// "" when `file` reads, decodes and fits the chip's flash; else why not.
std::string ProgramRefusal(const WriterProfile& profile, const std::string& file) {
  const ProgramCheck check = CheckProgramFile(profile, file);
  if (check.decoded.ok) PrintPlacementWarnings(file, check.decoded);
  if (check.Ok()) return "";
  if (!check.readError.empty()) return check.readError;
  return file + ": " + (!check.decoded.ok ? check.decoded.message : check.flashError);
}

// The program file and the write kernel, refused before any board is
// touched: the write erases the flash before it reads the program. Prints
// the reason and returns false when one is refused.
bool FilesAccepted(const WriterProfile& profile, const std::string& file,
                   const std::string& kernelPath) {
  std::string why = ProgramRefusal(profile, file);
  if (why.empty()) why = CheckKernelFile(profile, kernelPath);
  if (why.empty()) return true;
  std::fprintf(stderr, "tavo: %s\n", why.c_str());
  return false;
}

// The board folder's kernel file whatever the case of its name, or --kernel.
std::string KernelPath(const Arguments& a, const WriterProfile& profile,
                       const std::string& folder) {
  return a.kernel.empty() ? FindFileIgnoringCase(folder + profile.kernel.kernelFileName) : a.kernel;
}

// --rate checked for the chip, once for every board. Nullopt after a usage
// error (the exit status is then kExitUsage); a rate of nullopt: the chip's own.
std::optional<std::optional<ProgrammingRate>> CheckedRate(const Arguments& a,
                                                          const WriterProfile& profile) {
  if (a.rate.empty()) return std::optional<ProgrammingRate>();
  const RateOption option = ParseRateOption(a.rate, profile);
  if (!option.rate) {
    UsageError(option.message, "write");
    return std::nullopt;
  }
  std::fprintf(stderr, "tavo: %s\n", option.message.c_str());
  return option.rate;
}

// --retries K from 0 to kMostRetries; nullopt when the text is none.
std::optional<unsigned> ParseRetries(const std::string& text) {
  constexpr unsigned long kMostRetries = 100;
  if (text.empty()) return 0u;
  if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const unsigned long k = std::strtoul(text.c_str(), &end, 10);
  if (*end != '\0' || k > kMostRetries) return std::nullopt;
  return static_cast<unsigned>(k);
}

// The usage checks of a run with many boards, in the order of the command
// line's parts; "" when every one passed.
std::string ManyBoardsUsageError(const Arguments& a, const RunPorts& ports) {
  if (!ports.error.empty()) return ports.error;
  if (ports.ports.empty()) return "--port or --ports is required";
  if (ports.ports.size() > kMostBoards) {
    return std::to_string(ports.ports.size()) + " ports: at most " + std::to_string(kMostBoards) +
           " boards in one run";
  }
  if (!ParseRetries(a.retries)) return "--retries takes a count from 0 to 100";
  if (a.trace) return "--trace takes one port, without --retries or --report";
  if (a.reportOverwrite && a.report.empty()) return "--report-overwrite needs --report";
  if (a.files.size() != 1) return "name one S-record file";
  return "";
}

// Several boards at once (multi_write.cpp): every check first, then the run.
int WriteMany(const Arguments& a, const WriterProfile& profile, const WriteChecks& checks,
              const RunPorts& ports) {
  if (const std::string error = EventsUsageError(a.events, a.heldInput, a.files); !error.empty()) {
    return UsageError(error, "write");
  }
  // The first event line goes out before anything is read: the far end
  // learns the format before it sends the program.
  const std::unique_ptr<JsonEventWriter> events =
      a.events.empty() ? nullptr : StartEventLines(a.heldInput, TAVO_VERSION);
  if (const std::string error = ManyBoardsUsageError(a, ports); !error.empty()) {
    return UsageError(error, "write");
  }
  if (const std::string error = FarPortsUsageError(ports.ports, ProgramDir(a, &profile));
      !error.empty()) {
    return UsageError(error, "write");
  }
  const std::optional<std::optional<ProgrammingRate>> rate = CheckedRate(a, profile);
  if (!rate) return kExitUsage;
  MultiWriteOptions o;
  o.profile = &profile;
  o.ports = ports.ports;
  o.resolved = ports.resolved;
  o.retries = *ParseRetries(a.retries);
  o.rate = *rate;
  o.checks = checks;
  o.file = a.files[0];
  o.folder = ProgramDir(a, &profile);
  o.kernelPath = KernelPath(a, profile, o.folder);
  if (a.heldInput) {
    std::string heldKernel;
    if (const std::string error = ReadHeldInput(stdin, heldKernel); !error.empty()) {
      std::fprintf(stderr, "tavo: %s\n", error.c_str());
      return kExitFailed;
    }
    if (!heldKernel.empty()) o.kernelPath = heldKernel;
  }
  if (!FilesAccepted(profile, o.file, o.kernelPath)) return kExitFailed;
  ReportFile report;
  if (!a.report.empty()) {
    if (const std::string error = report.Prepare(a.report, a.reportOverwrite); !error.empty()) {
      return UsageError(error, "write");
    }
    o.report = &report;
  }
  // Far machines are connected and their tavo checked before any board.
  std::unique_ptr<FarBoards> far;
  if (HasFarPorts(o.ports, o.folder)) {
    far = ConnectFarMachines(
        {o.ports, o.folder, a.chip, a.rate, a.verify, a.skipBlank, o.retries, a.remoteTavo, o.file,
         profile.family == ProtocolFamily::kKernelDownload ? o.kernelPath : "", TAVO_VERSION});
    if (!far) return kExitFailed;
    o.far = far.get();
  }
  o.version = TAVO_VERSION;
  o.live = events == nullptr && IsTerminal(stdout);
  o.events = events.get();
  return MultiWrite(o);
}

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

// One board: the write run on a terminal desk, as the desktop program runs it.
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

bool ManyBoards(const Arguments& a) {
  return a.ports.size() > 1 || !a.portsFiles.empty() || !a.retries.empty() || !a.report.empty() ||
         a.reportOverwrite || !a.events.empty() || a.heldInput ||
         (a.files.size() == 1 && a.files[0] == kStandardInputName);
}

int Write(const Arguments& a) {
  if (a.help) return PrintHelp(kWriteHelp);
  const WriterProfile* profile = FindProfile(a.chip);
  if (!profile) {
    return UsageError(a.chip.empty() ? "--chip is required" : "unknown chip " + a.chip, "write");
  }
  const CheckOptions checks = ParseCheckOptions(a.verify, a.skipBlank, *profile);
  if (!checks.checks) {
    std::fprintf(stderr, "tavo: %s\n", checks.error.c_str());
    return kExitUsage;
  }
  const std::string folder = ProgramDir(a, profile);
  std::string port = a.ports.empty() ? "" : a.ports.front();
  if (a.trace && HasFarPorts(a.ports, folder)) {
    return UsageError("--trace shows a port here, not an ssh:// one", "write");
  }
  if (ManyBoards(a) || HasFarPorts(a.ports, folder)) {
    const RunPorts ports = CollectPorts(a.ports, a.portsFiles, folder);
    // A ports file of one line is one port: it may be traced as --port is.
    const bool one = ports.error.empty() && ports.ports.size() == 1 && a.retries.empty() &&
                     a.report.empty() && !a.reportOverwrite && a.events.empty() &&
                     !HasFarPorts(ports.ports, folder);
    if (!a.trace || !one) return WriteMany(a, *profile, *checks.checks, ports);
    port = ports.ports.front();
  }
  if (port.empty()) return UsageError("--port is required", "write");
  if (a.files.size() != 1) return UsageError("name one S-record file", "write");
  const std::optional<std::optional<ProgrammingRate>> rate = CheckedRate(a, *profile);
  if (!rate) return kExitUsage;
  const std::string kernelPath = KernelPath(a, *profile, folder);
  if (!FilesAccepted(*profile, a.files[0], kernelPath)) return kExitFailed;
  return WriteOne(a, port, *profile, *rate, *checks.checks, folder, kernelPath);
}

int Main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("tavo " TAVO_VERSION);
    return kExitOk;
  }
  std::string error;
  const std::optional<Arguments> a = ParseArguments(argc, argv, error);
  if (!a) {
    // The command, when it came before the fault, says which help to see.
    const std::string command = argc > 1 && argv[1][0] != '-' ? argv[1] : "";
    const bool known =
        command == "write" || command == "decode" || command == "ports" || command == "rates";
    return UsageError(error, known ? command : "");
  }
  if (a->command.empty()) {
    if (a->help) return PrintHelp(kMainHelp);
    return UsageError("no command given", "");
  }
  if (!a->rate.empty() && a->command != "write") return UsageError("--rate is for write", "");
  if ((!a->verify.empty() || a->skipBlank) && a->command != "write") {
    return UsageError("--verify and --skip-blank are for write", "");
  }
  if (a->command == "write") return Write(*a);
  if (a->command == "rates") return RatesCommand(a->chip, a->help);
  if (a->command == "decode") return Decode(*a);
  if (a->command == "ports") return Ports(*a);
  if (a->command == "messages") {
    std::fputs(StatusMessageTable().c_str(), stdout);
    return kExitOk;
  }
  return UsageError("unknown command " + a->command, "");
}

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
  tavo::PrepareConsole();
  return tavo::Main(argc, argv);
}
