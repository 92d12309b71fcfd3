// tavo-sim: one simulated board served over RFC 2217 on a loopback address,
// for trying a writer without a board and for the end-to-end tests.
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/exit_status.h"
#include "sim/command_line.h"
#include "sim/multi_board.h"
#include "sim/settings.h"

namespace {

using namespace tavo;
using namespace tavo::sim;

std::string Usage() {
  std::string out =
      "Usage: tavo-sim --board ID [--listen ADDRESS:PORT] [--flash-out FILE]\n"
      "                [--flash-in FILE] [--ports-file FILE] [--verbose]\n"
      "                [--SETTING VALUE]... [--FAULT VALUE]...\n"
      "\n"
      "Simulates one board on the far side of an RFC 2217 serial line, so that a\n"
      "writer can be tried without a board: point the writer's port at the URL that\n"
      "is printed as the first line. One client at a time (a second one is told the\n"
      "server is busy); a connection is an opened port (DTR and RTS raised), its\n"
      "end a closed port (the board held in reset).\n"
      "Flash survives resets and connections.\n"
      "\n"
      "By default it behaves as a real serial server in front of a UART: the host's\n"
      "bytes queue on the paced line, and a setting or line change takes effect when\n"
      "it arrives, so bytes still queued go out at the new rate and reach the board\n"
      "garbled. --stream-order applies each change only after the bytes sent before\n"
      "it, as no real server does.\n"
      "\n";
  out += CommandLineHelp();
  out +=
      "A value may also follow with '=' (--erase-time=2s); an on/off value may be\n"
      "left out.\n"
      "\n"
      "Boards:\n";
  for (const BoardModel* m : BoardModels()) {
    std::string family = m->family == Family::kInquiry        ? "boot program, inquiry commands"
                         : m->family == Family::kLoaderKernel ? "resident loader, write kernel"
                                                              : "boot program, write kernel";
    std::string line = "  " + std::string(m->id) + "  " + std::string(m->chip) + ", " +
                       std::to_string(m->clockMhz) + " MHz: " + family;
    if (m->userProgramLoads) line += "; pass-through loads";
    out += line + "\n";
  }
  out +=
      "\n"
      "Reset: a DTR clear-to-set edge resets the board; the RTS level at that edge\n"
      "picks the program:\n"
      "  7206:        RTS set -> resident loader (0x56, then S-record text at 38400);\n"
      "               RTS clear -> user program\n"
      "  all others:  RTS clear -> on-chip boot program; set -> user program\n"
      "The user program prints a banner (programmed bytes, CRC-32 of the flash) after\n"
      "banner-delay and echoes what it receives, at 38400 bit/s.\n"
      "\n";
  out += OptionsHelp();
  out += MultiBoardHelp();
#ifdef _WIN32
  out +=
      "\nCtrl-C ends tavo-sim cleanly (the flash is written first). Setting the named\n"
      "event Local\\tavo-sim-dump-PID (PID: tavo-sim's process id) is a dump request.\n";
#else
  out +=
      "\nSIGINT, SIGTERM and SIGHUP end tavo-sim cleanly (the flash is written first).\n"
      "SIGUSR1 is a dump request.\n";
#endif
  return out;
}

// Several boards run through RunBoards; "" or the reason they cannot.
std::string MultiBoards(const CommandLine& o, MultiBoardOptions& multi) {
  std::vector<BoardRun> boards = o.boards;
  if (o.boardCount != 0) {
    if (boards.size() > 1 && boards.size() != o.boardCount) {
      return "--boards " + std::to_string(o.boardCount) + " with " + std::to_string(boards.size()) +
             " --board options";
    }
    boards.resize(o.boardCount, boards.front());
  }
  for (BoardRun& b : boards) b.options = o.boardOptions;
  for (const auto& [index, option] : o.indexedOptions) {
    if (index > boards.size())
      return "--" + std::to_string(index) + ":" + option.first + ": there are only " +
             std::to_string(boards.size()) + " boards";
    boards[index - 1].options.push_back(option);
  }
  multi.boards = std::move(boards);
  multi.listen = o.listen;
  multi.flashOut = o.flashOut;
  multi.flashIn = o.flashIn;
  multi.portsFile = o.portsFile;
  multi.verbose = o.verbose;
  // --boards K, even K = 1, numbers its board's files and lines as the run of
  // many does.
  multi.numbered = o.boards.size() > 1 || o.boardCount > 0 || !o.indexedOptions.empty();
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole();
  CommandLine options;
  if (std::string error = ParseCommandLine(argc, argv, options); !error.empty()) {
    std::cerr << "tavo-sim: " << error << "\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << Usage();
    return kExitOk;
  }
  if (options.version) {
    std::cout << "tavo-sim " TAVO_VERSION "\n";
    return kExitOk;
  }
  MultiBoardOptions boards;
  if (std::string error = MultiBoards(options, boards); !error.empty()) {
    std::cerr << "tavo-sim: " << error << "\n";
    return kExitUsage;
  }
  return RunBoards(boards);
}
