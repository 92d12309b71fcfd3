// tavo: the command-line writer. It runs the same write code as the desktop
// programs on a terminal desk; the file named on the command line takes the
// place of the file dialog.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/tavo/terminal_desk.h"
#include "platform/comm/system_opener.h"
#include "platform/comm/tracing_port.h"
#include "platform/file_bytes.h"
#include "platform/open_advice.h"
#include "platform/port_list.h"
#include "platform/port_map.h"
#include "platform/program_folder.h"
#include "shell/status_messages.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"
#include "srec/program_image.h"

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
  messages print every status message with its meaning (Markdown)

Options:
  -h, --help     show this help (also: tavo COMMAND --help)

Chips: 3672 3052 3048 7206 1622 1653 1657 7211

Exit status: 0 written, 1 the write failed (the message says why),
2 usage error, 3 the port could not be opened.
)";

constexpr const char* kWriteHelp =
    R"(Usage: tavo write --chip CHIP --port PORT [--kernel KFILE] [--beep] [--trace] FILE

Resets the board through DTR and RTS, brings its chip into boot mode and
writes FILE (Motorola S-record) into its flash. Every status message is
printed on a line of its own; on a terminal a progress bar is drawn.

  --chip CHIP    3672 3052 3048 7206 1622 1653 1657 7211
  --kernel KFILE the write-kernel file of a kernel-download chip (3672, 3052,
                 3048, 7206); by default wkCHIP.s in tavo's folder (below)
  --port PORT    COM1 to COM6 (through comports.conf), a device path such as
                 /dev/ttyUSB0, or rfc2217://HOST:PORT for network serial
  --beep         ring the terminal bell where the desktop program beeps
  --trace        print every byte sent and received, and every line and
                 rate change, with its time to standard error
  -h, --help     show this help

Folder: tavo reads comports.conf (then ~/.config/tavo/comports.conf) and the
default write kernel from the folder it was started from when it is started
by a path (./tavo, or a symbolic link to tavo in a board folder); started by
name from PATH, from the chip's folder ~/.local/share/tavo/tavoCHIP/, which
the desktop program started from the menu uses as well.

Exit status: 0 after the write ended with its success message, 1 after any
failure message, 2 for a usage error, 3 when the port cannot be opened (the
reason and what to do about it are printed).
)";

constexpr const char* kDecodeHelp = R"(Usage: tavo decode --chip CHIP FILE -o IMAGE

Decodes FILE as the writer for CHIP would and writes the image it would send
(without the tail block) to IMAGE, then prints its size in bytes.

  --chip CHIP    3672 3052 3048 7206 1622 1653 1657 7211
  -o IMAGE       the output file
  -h, --help     show this help
)";

struct Arguments {
  std::string command;
  std::string chip;
  std::string port;
  std::string output;
  std::string kernel;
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
  return ChooseProgramFolder(a.argv0.c_str(), profile != nullptr ? profile->deliverable : "").dir;
}

int Usage(const std::string& message, const char* help) {
  std::fprintf(stderr, "tavo: %s\n\n%s", message.c_str(), help);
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
    } else if (arg.starts_with("--port=")) {
      a.port = arg.substr(7);
    } else if (arg == "-o" || arg == "--output") {
      if (!value(a.output)) return std::nullopt;
    } else if (arg == "--kernel") {
      if (!value(a.kernel)) return std::nullopt;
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
    if (!port) lastError_ = error;
    return port;
  }
  const std::string& LastError() const { return lastError_; }

 private:
  PortOpener& inner_;
  std::string port_;
  std::string lastError_;
};

int Decode(const Arguments& a) {
  if (a.help) return std::fputs(kDecodeHelp, stdout), kExitOk;
  const WriterProfile* profile = FindProfile(a.chip);
  if (!profile)
    return Usage(a.chip.empty() ? "--chip is required" : "unknown chip " + a.chip, kDecodeHelp);
  if (a.files.size() != 1) return Usage("name one S-record file", kDecodeHelp);
  if (a.output.empty()) return Usage("-o IMAGE is required", kDecodeHelp);
  const std::optional<std::string> text = ReadFileBytes(a.files[0]);
  if (!text) {
    std::fprintf(stderr, "tavo: cannot read %s: %s\n", a.files[0].c_str(), std::strerror(errno));
    return kExitFailed;
  }
  const ProgramImageResult r =
      ReadProgramImage(*text, profile->srec, ImageTailLength(*profile), [] {});
  std::printf("%s\n", r.message.c_str());
  if (!r.ok) return kExitFailed;
  std::ofstream out(a.output, std::ios::binary);
  out.write(reinterpret_cast<const char*>(r.image.storage.data()), r.image.count);
  if (!out.flush()) {
    std::fprintf(stderr, "tavo: cannot write %s\n", a.output.c_str());
    return kExitFailed;
  }
  std::printf("%u bytes\n", r.image.count);
  return kExitOk;
}

constexpr const char* kPortsHelp = R"(Usage: tavo ports [--chip CHIP]

Lists the serial devices present (stable /dev/serial/by-id names first, then
USB and ACM adapters, then on-board ports with hardware behind them), the COM
name each stands for and where that comes from (a comports.conf line, or the
default order), and whether you may open it. COM names that stand for a
network port or an absent device are listed after them.

comports.conf is the one `tavo write` would read: in the folder tavo was
started from, or with --chip and tavo started by name, in the chip's folder
~/.local/share/tavo/tavoCHIP/; then ~/.config/tavo/comports.conf.
)";

int Ports(const Arguments& a) {
  if (a.help) return std::fputs(kPortsHelp, stdout), kExitOk;
  const WriterProfile* profile = nullptr;
  if (!a.chip.empty()) {
    profile = FindProfile(a.chip);
    if (!profile) return Usage("unknown chip " + a.chip, kPortsHelp);
  }
  const LoadedPortMap loaded = LoadPortMap(ProgramDir(a, profile));
  if (!loaded.ok) {
    std::fprintf(stderr, "tavo: %s\n", loaded.error.c_str());
    return kExitFailed;
  }
  const PortListing listing = ListSerialPorts(loaded.map ? &*loaded.map : nullptr);
  if (listing.devices.empty()) std::printf("No serial devices found.\n");
  for (const SerialPortInfo& d : listing.devices) {
    std::string coms;
    for (const std::string& c : d.coms) coms += (coms.empty() ? "" : ", ") + c;
    std::printf("%s", d.path.c_str());
    if (d.device != d.path) std::printf(" -> %s", d.device.c_str());
    std::printf("\n    %s\n    access: %s\n", coms.empty() ? "no COM name" : coms.c_str(),
                d.access.c_str());
  }
  for (const std::string& other : listing.otherComs) std::printf("%s\n", other.c_str());
  return kExitOk;
}

int Write(const Arguments& a) {
  if (a.help) return std::fputs(kWriteHelp, stdout), kExitOk;
  const WriterProfile* profile = FindProfile(a.chip);
  if (!profile)
    return Usage(a.chip.empty() ? "--chip is required" : "unknown chip " + a.chip, kWriteHelp);
  if (a.port.empty()) return Usage("--port is required", kWriteHelp);
  if (a.files.size() != 1) return Usage("name one S-record file", kWriteHelp);
  const std::string& file = a.files[0];

  // Check the file before the board is touched: the write erases the flash
  // before it reads the program.
  const std::optional<std::string> text = ReadFileBytes(file);
  if (!text) {
    std::fprintf(stderr, "tavo: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
    return kExitFailed;
  }
  const ProgramImageResult check =
      ReadProgramImage(*text, profile->srec, ImageTailLength(*profile), [] {});
  if (!check.ok) {
    std::fprintf(stderr, "tavo: %s: %s\n", file.c_str(), check.message.c_str());
    return kExitFailed;
  }

  const std::string folder = ProgramDir(a, profile);
  SystemPortOpener system(folder);
  SteadyClock clock;
  TracingOpener tracing(system, std::cerr, clock);
  PortOpener& base = a.trace ? static_cast<PortOpener&>(tracing) : system;
  CommandLinePortOpener opener(base, a.port);

  TerminalDesk::Options options;
  options.drawProgress = isatty(fileno(stdout)) == 1;
  options.beep = a.beep;
  options.file = file;
  options.endProcess = [&](int) {
    // Only a failed opening ends the process from inside the write.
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
  WriterSession session(*profile, desk, opener);
  session.kernelPath = a.kernel.empty() ? folder + profile->kernel.kernelFileName : a.kernel;
  desk.SetTickHandler([&session] { TimerStep(session.state, {}); });
  // Every opening failure is the end here: there is no window to keep.
  session.state.ExitOnOpenFailure = true;
  // What the port stands for as the write starts: a COM name left to the
  // default order stands for nothing once its device is gone.
  const PortResolution before = system.Resolve(a.port);
  WriteButtonClick(session);
  desk.Finish();
  const std::string& done = profile->family == ProtocolFamily::kInquiry
                                ? profile->boot.doneMessage
                                : profile->kernel.doneMessage;
  if (desk.Status() == done) return kExitOk;
  if (CommPort* port = session.port.handle.Port(); port != nullptr && !port->Problem().empty()) {
    std::fprintf(stderr, "tavo: %s\n", port->Problem().c_str());
  }
  // A device pulled out during the write shows as a time-out on the status
  // line; say what it was.
  if (before.ok) {
    const std::string advice = VanishedDeviceAdvice(before.target);
    if (!advice.empty()) {
      std::fprintf(stderr, "tavo: the port vanished during the write:\n%s", advice.c_str());
    }
  }
  return kExitFailed;
}

int Main(int argc, char** argv) {
  std::string error;
  const std::optional<Arguments> a = Parse(argc, argv, error);
  if (!a) return Usage(error, kMainHelp);
  if (a->command.empty()) {
    if (a->help) return std::fputs(kMainHelp, stdout), kExitOk;
    return Usage("no command given", kMainHelp);
  }
  if (a->command == "write") return Write(*a);
  if (a->command == "decode") return Decode(*a);
  if (a->command == "ports") return Ports(*a);
  if (a->command == "messages") return std::fputs(StatusMessageTable().c_str(), stdout), kExitOk;
  return Usage("unknown command " + a->command, kMainHelp);
}

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) { return tavo::Main(argc, argv); }
