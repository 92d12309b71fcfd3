// tavo: the command-line writer. It runs the same write code as the desktop
// programs on a terminal desk; the file named on the command line takes the
// place of the file dialog.
#include <unistd.h>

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

#include "apps/tavo/multi_write.h"
#include "apps/tavo/placement_warnings.h"
#include "apps/tavo/rate_option.h"
#include "apps/tavo/terminal_desk.h"
#include "apps/tavo/watched_port.h"
#include "apps/tavo/write_checks.h"
#include "platform/comm/system_opener.h"
#include "platform/comm/tracing_port.h"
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

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPortUnavailable = 3;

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
    R"(Usage: tavo write --chip CHIP --port PORT [--kernel KFILE] [--rate R] [--beep] [--trace] FILE
       tavo write --chip CHIP --port PORT --port PORT... [--ports PFILE]
                  [--retries K] [--report REPORT.json] [--kernel KFILE] FILE

Resets the board through DTR and RTS, brings its chip into boot mode and
writes FILE (Motorola S-record) into its flash. Every status message is
printed on a line of its own; on a terminal a progress bar is drawn.

  --chip CHIP    @CHIPS@
  --kernel KFILE the write-kernel file of a kernel-download chip
                 (@KERNEL_CHIPS@); by default wkCHIP.s in tavo's
                 folder (below)
  --port PORT    COM1 to COM6 (through comports.conf), a device path such as
                 /dev/ttyUSB0, or rfc2217://HOST:PORT for network serial
  --rate R       program at R bit/s instead of 38400 (boot-program chips):
                 checked against the chip's divisor first, and the port is
                 set to the rate the chip really runs at (see tavo rates)
  --beep         ring the terminal bell where the desktop program beeps
  --trace        print every byte sent and received, and every line and
                 rate change, with its time to standard error (one port only)
  -h, --help     show this help

Many boards: with several --port, or --ports PFILE (one port a line, '#'
comments), FILE is decoded once and every board is written at the same time,
each on its own port; one board's failure stops no other. On a terminal one
line a board shows its progress, otherwise each status change is a line
beginning with the port. A summary table ends the run. Ctrl-C (or SIGTERM)
stops every write by its failure path (the ports are closed) and summarises.
  --retries K    write a board whose write failed again, up to K times
  --report FILE  a JSON report: each board's port, outcome, last message,
                 bytes, seconds and retries; the image's size and SHA-256
  Exit status: 0 every board written, 1 any failed, 3 only ports that could
  not be opened, 2 usage error.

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

struct Arguments {
  std::string command;
  std::string chip;
  std::string port;
  std::vector<std::string> ports;  // every --port, in order
  std::string portsFile;
  std::string retries;
  std::string report;
  std::string output;
  std::string kernel;
  std::string rate;
  std::vector<std::string> files;
  bool beep = false;
  bool trace = false;
  bool help = false;
  std::string argv0;  // for the program's folder
};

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

void PrintHelp(const char* text) { std::fputs(Help(text).c_str(), stdout); }

int Usage(const std::string& message, const char* help) {
  std::fprintf(stderr, "tavo: %s\n\n%s", message.c_str(), Help(help).c_str());
  return kExitUsage;
}

std::optional<Arguments> Parse(int argc, char** argv, std::string& error) {
  Arguments a;
  if (argc > 0 && argv[0] != nullptr) a.argv0 = argv[0];
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      a.help = true;
    } else if (arg == "--chip") {
      if (!value(a.chip)) return std::nullopt;
    } else if (arg.starts_with("--chip=")) {
      a.chip = arg.substr(7);
    } else if (arg == "--port") {
      if (!value(a.port)) return std::nullopt;
      a.ports.push_back(a.port);
    } else if (arg.starts_with("--port=")) {
      a.port = arg.substr(7);
      a.ports.push_back(a.port);
    } else if (arg == "--ports") {
      if (!value(a.portsFile)) return std::nullopt;
    } else if (arg == "--retries") {
      if (!value(a.retries)) return std::nullopt;
    } else if (arg == "--report") {
      if (!value(a.report)) return std::nullopt;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(a.output)) return std::nullopt;
    } else if (arg == "--kernel") {
      if (!value(a.kernel)) return std::nullopt;
    } else if (arg == "--rate") {
      if (!value(a.rate)) return std::nullopt;
    } else if (arg.starts_with("--rate=")) {
      a.rate = arg.substr(7);
    } else if (arg == "--beep") {
      a.beep = true;
    } else if (arg == "--trace") {
      a.trace = true;
    } else if (arg.starts_with("-") && arg != "-") {
      error = "unknown option " + arg;
      return std::nullopt;
    } else if (a.command.empty()) {
      a.command = arg;
    } else {
      a.files.push_back(arg);
    }
  }
  return a;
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

int Decode(const Arguments& a) {
  if (a.help) return PrintHelp(kDecodeHelp), kExitOk;
  const WriterProfile* profile = FindProfile(a.chip);
  if (!profile)
    return Usage(a.chip.empty() ? "--chip is required" : "unknown chip " + a.chip, kDecodeHelp);
  if (a.files.size() != 1) return Usage("name one S-record file", kDecodeHelp);
  if (a.output.empty()) return Usage("-o IMAGE is required", kDecodeHelp);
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
  if (a.help) return PrintHelp(kPortsHelp), kExitOk;
  const WriterProfile* profile = nullptr;
  if (!a.chip.empty()) {
    profile = FindProfile(a.chip);
    if (!profile) return Usage("unknown chip " + a.chip, kPortsHelp);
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
  return !check.readError.empty() ? check.readError
         : !check.decoded.ok      ? file + ": " + check.decoded.message
                                  : file + ": " + check.flashError;
}

// Several boards at once (multi_write.cpp): the ports, retries and report.
int WriteMany(const Arguments& a, const WriterProfile& profile) {
  MultiWriteOptions o;
  o.profile = &profile;
  o.ports = a.ports;
  if (!a.portsFile.empty()) {
    const std::optional<std::string> text = ReadFileBytes(a.portsFile);
    if (!text) return Usage("cannot read " + a.portsFile + ": " + std::strerror(errno), kWriteHelp);
    const PortListResult list = ParsePortList(*text);
    if (!list.ok) return Usage(a.portsFile + ": " + list.error, kWriteHelp);
    o.ports.insert(o.ports.end(), list.ports.begin(), list.ports.end());
  }
  if (o.ports.empty()) return Usage("--port or --ports is required", kWriteHelp);
  if (o.ports.size() > kMostBoards) {
    return Usage(std::to_string(o.ports.size()) + " ports: at most " + std::to_string(kMostBoards) +
                     " boards in one run",
                 kWriteHelp);
  }
  for (size_t i = 0; i < o.ports.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (o.ports[i] == o.ports[j]) return Usage(o.ports[i] + " is named twice", kWriteHelp);
    }
  }
  if (!a.retries.empty()) {
    char* end = nullptr;
    const unsigned long k = std::strtoul(a.retries.c_str(), &end, 10);
    constexpr unsigned long kMostRetries = 100;
    if (end == a.retries.c_str() || *end != '\0' || k > kMostRetries || a.retries[0] == '-') {
      return Usage("--retries takes a count from 0 to 100", kWriteHelp);
    }
    o.retries = static_cast<unsigned>(k);
  }
  if (a.trace) return Usage("--trace takes one port", kWriteHelp);
  if (!a.rate.empty()) return Usage("--rate takes one port", kWriteHelp);
  if (a.files.size() != 1) return Usage("name one S-record file", kWriteHelp);
  o.file = a.files[0];
  o.folder = ProgramDir(a, &profile);
  // The board folder's kernel file whatever the case of its name.
  o.kernelPath =
      a.kernel.empty() ? FindFileIgnoringCase(o.folder + profile.kernel.kernelFileName) : a.kernel;
  // The same refusals as for one board, before any board is touched.
  if (const std::string why = ProgramRefusal(profile, o.file); !why.empty()) {
    std::fprintf(stderr, "tavo: %s\n", why.c_str());
    return kExitFailed;
  }
  if (const std::string kernel = CheckKernelFile(profile, o.kernelPath); !kernel.empty()) {
    std::fprintf(stderr, "tavo: %s\n", kernel.c_str());
    return kExitFailed;
  }
  o.reportPath = a.report;
  o.live = isatty(fileno(stdout)) == 1;
  return MultiWrite(o);
}

int Write(const Arguments& a) {
  if (a.help) return PrintHelp(kWriteHelp), kExitOk;
  const WriterProfile* profile = FindProfile(a.chip);
  if (!profile)
    return Usage(a.chip.empty() ? "--chip is required" : "unknown chip " + a.chip, kWriteHelp);
  if (a.ports.size() > 1 || !a.portsFile.empty() || !a.retries.empty() || !a.report.empty()) {
    return WriteMany(a, *profile);
  }
  if (a.port.empty()) return Usage("--port is required", kWriteHelp);
  if (a.files.size() != 1) return Usage("name one S-record file", kWriteHelp);
  const std::string& file = a.files[0];
  std::optional<ProgrammingRate> rate;
  if (!a.rate.empty()) {
    const RateOption option = ParseRateOption(a.rate, *profile);
    std::fprintf(stderr, "tavo: %s\n", option.message.c_str());
    if (!option.rate) return kExitUsage;
    rate = option.rate;
  }

  // Check the file before the board is touched: the write erases the flash
  // before it reads the program.
  if (const std::string why = ProgramRefusal(*profile, file); !why.empty()) {
    std::fprintf(stderr, "tavo: %s\n", why.c_str());
    return kExitFailed;
  }
  const std::string folder = ProgramDir(a, profile);
  // The board folder's kernel file whatever the case of its name.
  const std::string kernelPath =
      a.kernel.empty() ? FindFileIgnoringCase(folder + profile->kernel.kernelFileName) : a.kernel;
  if (const std::string kernel = CheckKernelFile(*profile, kernelPath); !kernel.empty()) {
    std::fprintf(stderr, "tavo: %s\n", kernel.c_str());
    return kExitFailed;
  }
  SystemPortOpener system(folder);
  SteadyClock clock;
  TracingOpener tracing(system, std::cerr, clock);
  PortOpener& base = a.trace ? static_cast<PortOpener&>(tracing) : system;
  CommandLinePortOpener opener(base, a.port);

  TerminalDesk::Options options;
  options.drawProgress = isatty(fileno(stdout)) == 1;
  options.beep = a.beep;
  options.file = file;
  options.explain = FailureExplanation;
  options.endProcess = [&](int) {
    // Only a failed opening ends the process from inside the write. When it
    // is the closing reopen, the write's own ending decides the exit status.
    if (opener.OpenedBefore()) {
      const bool written = opener.statusAtReopen == DoneMessage(*profile);
      if (!written) PrintConnectionLoss(a.port, opener.CallFailed());
      std::fprintf(stderr, "tavo: %s %s for the closing reset failed: %s\n",
                   written ? "the program is written, but reopening" : "reopening", a.port.c_str(),
                   opener.LastError().c_str());
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(written ? kExitOk : kExitFailed);
    }
    std::fprintf(stderr, "tavo: cannot open %s: %s\n", a.port.c_str(), opener.LastError().c_str());
    AdviceContext context;
    context.modemManagerRunning = ModemManagerRunning();
    const std::string advice =
        OpenFailureAdvice(a.port, system.Resolve(a.port), opener.LastError(), context);
    std::fputs(advice.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(kExitPortUnavailable);
  };
  TerminalDesk desk(options);
  opener.status = [&desk] { return desk.Status(); };
  // A terminal has no window to read the fatal message in: end at once.
  WriterProfile immediate = *profile;
  immediate.link.openFailureWaitTicks = 0;
  WriterSession session(immediate, desk, opener);
  session.kernelPath = kernelPath;
  session.programmingRate = rate;
  desk.SetTickHandler([&session] { TimerStep(session.state, {}); });
  // Every opening failure is the end here: there is no window to keep.
  session.state.ExitOnOpenFailure = true;
  // What the port stands for as the write starts: a COM name left to the
  // default order stands for nothing once its device is gone.
  const PortResolution before = system.Resolve(a.port);
  const WriteOutcome outcome = WriteButtonClick(session);
  desk.Finish();
  if (outcome.Ok()) return kExitOk;
  const std::string target = before.ok ? before.target : a.port;
  if (outcome.kind == OutcomeKind::kPortLost) PrintConnectionLoss(target, opener.CallFailed());
  if (CommPort* port = session.port.handle.Port(); port != nullptr && !port->Problem().empty()) {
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

int Main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    return std::puts("tavo " TAVO_VERSION), kExitOk;
  }
  std::string error;
  const std::optional<Arguments> a = Parse(argc, argv, error);
  if (!a) return Usage(error, kMainHelp);
  if (a->command.empty()) {
    if (a->help) return PrintHelp(kMainHelp), kExitOk;
    return Usage("no command given", kMainHelp);
  }
  if (!a->rate.empty() && a->command != "write") return Usage("--rate is for write", kMainHelp);
  if (a->command == "write") return Write(*a);
  if (a->command == "rates") return RatesCommand(a->chip, a->help);
  if (a->command == "decode") return Decode(*a);
  if (a->command == "ports") return Ports(*a);
  if (a->command == "messages") return std::fputs(StatusMessageTable().c_str(), stdout), kExitOk;
  return Usage("unknown command " + a->command, kMainHelp);
}

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) { return tavo::Main(argc, argv); }
