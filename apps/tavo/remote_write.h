// ssh:// boards: the tavo on each far machine writes that machine's boards,
// started through the user's own ssh client, one connection and one far tavo
// a machine. Here the program was checked; it goes there in the held input
// (see events.h), and the far boards' event lines come back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/tavo/run_events.h"

namespace tavo {

struct FarWriteOptions {
  std::vector<std::string> ports;  // the run's, local ones among them
  std::string folder;              // where comports.conf is looked for
  std::string chip;
  std::string rate;    // --rate as given, or ""
  std::string verify;  // --verify's mode, or ""
  bool skipBlank = false;
  unsigned retries = 0;
  std::string remoteTavo;  // "" for tavo from the far PATH
  std::string programFile;
  std::string kernelPath;  // "" when the chip downloads no write kernel
  std::string version;     // this tavo's, for a refusal that names both
};

// Whether any of `ports` is a far board (ssh://, or a COM name that
// comports.conf maps to one).
bool HasFarPorts(const std::vector<std::string>& ports, const std::string& folder);

// "" or why the far ports cannot go together (one far port named twice).
std::string FarPortsUsageError(const std::vector<std::string>& ports, const std::string& folder);

// Connects every far machine, checks its tavo's event format and hands it
// the program, all before any board is touched. Nullptr after printing why
// not; every far tavo started has then been told to end, and has ended.
std::unique_ptr<FarBoards> ConnectFarMachines(const FarWriteOptions& options);

// TAVO_SSH's words: split at blanks, with single and double quotes and
// backslashes taken as a shell takes them, but run by no shell. Nullopt with
// why not in `error`.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view text, std::string& error);

}  // namespace tavo
