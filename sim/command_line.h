// tavo-sim's command line: its own options, one table with what each sets,
// beside the board's settings and faults (sim/settings.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/multi_board.h"

namespace tavo::sim {

struct CommandLine {
  std::string board;
  std::string listen = "127.0.0.1:0";
  std::string flashOut;
  std::string flashIn;
  std::string portsFile;
  bool verbose = false;
  bool help = false;
  bool version = false;
  std::vector<std::pair<std::string, std::string>> boardOptions;
  // Several boards: every --board, and --boards K copies of a single one.
  std::vector<BoardRun> boards;
  size_t boardCount = 0;
  std::vector<std::pair<size_t, std::pair<std::string, std::string>>> indexedOptions;
};

// Reads argv into `line`; "" or the reason the command line is refused.
// Reading ends at --help or --version.
std::string ParseCommandLine(int argc, char** argv, CommandLine& line);

// The lines of --help on tavo-sim's own options.
std::string CommandLineHelp();

}  // namespace tavo::sim
