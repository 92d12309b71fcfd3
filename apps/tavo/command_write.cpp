#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "apps/tavo/check_options.h"
#include "apps/tavo/command_write_one.h"
#include "apps/tavo/commands.h"
#include "apps/tavo/events.h"
#include "apps/tavo/help_texts.h"
#include "apps/tavo/multi_write.h"
#include "apps/tavo/placement_warnings.h"
#include "apps/tavo/pre_write_checks.h"
#include "apps/tavo/rate_option.h"
#include "apps/tavo/remote_write.h"
#include "apps/tavo/run_checks.h"
#include "platform/console.h"
#include "platform/exit_status.h"
#include "platform/program_folder.h"
#include "shell/writer_profile.h"

namespace tavo {
namespace {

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
              const RunPorts& ports, const std::string& version) {
  if (const std::string error = EventsUsageError(a.events, a.heldInput, a.files); !error.empty()) {
    return UsageError(error, "write");
  }
  // The first event line goes out before anything is read: the far end
  // learns the format before it sends the program.
  const std::unique_ptr<JsonEventWriter> events =
      a.events.empty() ? nullptr : StartEventLines(a.heldInput, version);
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
         profile.family == ProtocolFamily::kKernelDownload ? o.kernelPath : "", version});
    if (!far) return kExitFailed;
    o.far = far.get();
  }
  o.version = version;
  o.live = events == nullptr && IsTerminal(stdout);
  o.events = events.get();
  return MultiWrite(o);
}

bool ManyBoards(const Arguments& a) {
  return a.ports.size() > 1 || !a.portsFiles.empty() || !a.retries.empty() || !a.report.empty() ||
         a.reportOverwrite || !a.events.empty() || a.heldInput ||
         (a.files.size() == 1 && a.files[0] == kStandardInputName);
}

}  // namespace

int WriteCommand(const Arguments& a, const std::string& version) {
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
    if (!a.trace || !one) return WriteMany(a, *profile, *checks.checks, ports, version);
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

}  // namespace tavo
