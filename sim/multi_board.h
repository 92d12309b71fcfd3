// Several independent boards in one tavo-sim: each its own board, flash,
// RFC 2217 server and thread, so that one command serves a rack of boards for
// a production run or its test.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavo::sim {

struct BoardRun {
  std::string id;  // the board model
  // Settings and faults of this board, in command-line order.
  std::vector<std::pair<std::string, std::string>> options;
};

struct MultiBoardOptions {
  std::vector<BoardRun> boards;
  // "127.0.0.1:0": every board on any free port; with a port P, board i
  // (from 1) listens on P + i - 1.
  std::string listen = "127.0.0.1:0";
  // Paths in which "%d" stands for the board's index (from 1); empty: none.
  std::string flashOut;
  std::string flashIn;
  std::string portsFile;  // the URLs are written there too; empty: only printed
  bool verbose = false;
  // The boards' messages and log lines say which board ("board 2: ", "[2] ");
  // false for the one board of a plain --board.
  bool numbered = true;
};

// Takes a leading "N:" off an option's name into `index` (0 when there is
// none); false when N is not a board number from 1.
bool SplitBoardIndex(std::string& name, size_t& index);
// The most boards one tavo-sim serves.
inline constexpr size_t kMostSimBoards = 256;
// --boards K: false unless K is a count from 1 to kMostSimBoards.
bool ParseBoardCount(const std::string& text, size_t& count);
// The lines of tavo-sim --help about several boards.
std::string MultiBoardHelp();

// "flash-%d.bin" with index 3 gives "flash-3.bin".
std::string BoardPath(const std::string& pattern, size_t index);

// Sets the boards up, prints one URL a line (board 1 first) and serves until
// SIGINT or SIGTERM; SIGUSR1 writes every flash dump. Returns the exit status.
// One board is served the same way.
int RunBoards(const MultiBoardOptions& options);

}  // namespace tavo::sim
