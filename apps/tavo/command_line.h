// tavo's command line: one table of options, read into Arguments. A value
// option given twice is refused rather than the last one kept, since the
// earlier one may name boards or a report the user counts on; a list option
// (--port, --ports) adds up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_status.h"
#include "shell/writer_profile.h"

namespace tavo {

struct Arguments {
  std::string command;
  std::string chip;
  std::vector<std::string> ports;       // every --port, in order
  std::vector<std::string> portsFiles;  // every --ports, in order
  std::string retries;
  std::string report;
  bool reportOverwrite = false;
  std::string output;
  std::string kernel;
  std::string rate;
  std::string verify;  // "sum" for the bare --verify
  bool skipBlank = false;
  std::vector<std::string> files;
  bool beep = false;
  bool trace = false;
  std::string events;      // --events json: event lines in place of the plain ones
  bool heldInput = false;  // the program in frames on standard input, held open
  std::string remoteTavo;  // the far machines' tavo for ssh:// ports
  bool help = false;
  std::string argv0;  // for the program's folder
};

// Reads argv into Arguments; nullopt with the one line that says why in
// `error` when the command line is refused.
std::optional<Arguments> ParseArguments(int argc, char** argv, std::string& error);

// A usage error on standard error: "tavo: MESSAGE", then where the help is
// ("see tavo write --help", or "see tavo --help" without a command).
// Returns the usage exit status.
int UsageError(std::string_view message, std::string_view command);

// The folder of comports.conf and of the default write kernel: where tavo was
// started from (a link to tavo in a board folder counts as that folder), or,
// when it was started by name from PATH, the user's folder of the chip's
// desktop program (~/.local/share/tavo/tavoNNNN/), so that both find the same
// files; without a chip, tavo's own folder.
std::string ProgramDir(const Arguments& a, const WriterProfile* profile);

}  // namespace tavo
