// tavo-sim: one simulated board served over RFC 2217 on a loopback address,
// for trying a writer without a board and for the end-to-end tests.
#ifndef _WIN32
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/net/socket.h"
#include "platform/stop_requests.h"
#include "sim/board.h"
#include "sim/flash_files.h"
#include "sim/multi_board.h"
#include "sim/rfc2217_server.h"
#include "sim/settings.h"

namespace {

using namespace tavo;
using namespace tavo::sim;

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// The real clock from the start of the run, so the board's log reads in
// seconds since tavo-sim started.
class RunClock : public Clock {
 public:
  Micros Now() const override { return steady_.Now() - start_; }

 private:
  SteadyClock steady_;
  Micros start_ = steady_.Now();
};

const net::Wake* wake = nullptr;
std::atomic<bool> quitRequested{false};
std::atomic<bool> dumpRequested{false};

void OnRequest(OutsideRequest request) {
  if (request == OutsideRequest::kDump) {
    dumpRequested = true;
  } else {
    quitRequested = true;
  }
  if (wake != nullptr) wake->Notify();
}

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
      "\n"
      "  --board ID           the board (below)\n"
      "  --listen ADDR:PORT   where to listen (default 127.0.0.1:0, any free port);\n"
      "                       an address other than loopback only when given here\n"
      "  --flash-out FILE     writes the flash (erased bytes 0xFF) after every\n"
      "                       connection, on a dump request (below) and at exit\n"
      "  --flash-in FILE      starts with this flash content instead of an erased one;\n"
      "                       the file holds exactly the flash's size\n"
      "  --ports-file FILE    also writes the URL to FILE before serving (see below)\n"
      "  --verbose            the board's log on standard error\n"
      "  --help               this text\n"
      "  --version            the version\n"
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

struct CommandLine {
  std::string board;
  std::string listen = "127.0.0.1:0";
  std::string flashOut;
  std::string flashIn;
  std::string portsFile;
  bool verbose = false;
  std::vector<std::pair<std::string, std::string>> boardOptions;
  // Several boards: every --board, and --boards K copies of a single one.
  std::vector<BoardRun> boards;
  size_t boardCount = 0;
  std::vector<std::pair<size_t, std::pair<std::string, std::string>>> indexedOptions;
};

// Returns "" or the reason the command line is refused.
std::string Parse(int argc, char** argv, CommandLine& o, bool& help) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return "";
    }
    if (arg.rfind("--", 0) != 0) return "unexpected argument '" + arg + "'";
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "verbose") {
      o.verbose = true;
      continue;
    }
    // "--3:refuse-block 2": a setting or fault of board 3 only.
    size_t boardIndex = 0;
    if (!SplitBoardIndex(name, boardIndex)) return "bad board index in '" + arg + "'";
    const OptionInfo* info = FindOption(name);
    const bool own = name == "board" || name == "listen" || name == "flash-out" ||
                     name == "flash-in" || name == "boards" || name == "ports-file";
    if (own && boardIndex != 0) return "'" + arg + "' cannot be given for one board";
    if (!own && info == nullptr) return "unknown option '--" + name + "' (see --help)";
    if (!value) {
      const bool next = i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0;
      if (info != nullptr && info->flag && !next) {
        value = "on";
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return "--" + name + " needs a value";
      }
    }
    if (name == "board") {
      o.board = *value;
      o.boards.push_back({*value, {}});
    } else if (name == "boards") {
      if (!ParseBoardCount(*value, o.boardCount)) {
        return "--boards takes a count from 1 to " + std::to_string(kMostSimBoards) + ", not " +
               *value;
      }
    } else if (boardIndex != 0) {
      o.indexedOptions.push_back({boardIndex, {name, *value}});
    } else if (name == "listen") {
      o.listen = *value;
    } else if (name == "flash-out") {
      o.flashOut = *value;
    } else if (name == "flash-in") {
      o.flashIn = *value;
    } else if (name == "ports-file") {
      o.portsFile = *value;
    } else {
      o.boardOptions.emplace_back(name, *value);
    }
  }
  if (o.board.empty()) return "--board is needed (see --help)";
  return "";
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
  return "";
}

// The one board made and set as the command line says; nullptr after saying
// why not (a usage error).
std::unique_ptr<Board> MakeOneBoard(const CommandLine& options) {
  std::string error;
  std::unique_ptr<Board> board = MakeBoard(options.board, error);
  if (!board) {
    std::cerr << "tavo-sim: " << error << "\n";
    return nullptr;
  }
  for (const auto& [name, value] : options.boardOptions) {
    if (std::string e = board->SetOption(name, value); !e.empty()) {
      std::cerr << "tavo-sim: " << e << "\n";
      return nullptr;
    }
  }
  if (!options.flashIn.empty()) {
    const auto bytes =
        ReadFlashIn(options.flashIn, static_cast<uint32_t>(board->Flash().size()), error);
    if (!bytes) {
      std::cerr << "tavo-sim: --flash-in " << error << "\n";
      return nullptr;
    }
    board->LoadFlash(*bytes);
  }
  if (options.verbose) {
    board->SetLogSink([](std::string_view line) { std::cerr << line << "\n"; });
  }
  return board;
}

// "" or why a file tavo-sim writes cannot go where the command line says.
std::string CheckOutputPaths(const CommandLine& options) {
  if (!options.flashOut.empty()) {
    if (const std::string e = CheckFlashOutPath(options.flashOut); !e.empty()) {
      return "--flash-out " + e;
    }
  }
  if (!options.portsFile.empty()) {
    if (const std::string e = CheckFlashOutPath(options.portsFile); !e.empty()) {
      return "--ports-file " + e;
    }
  }
  return "";
}

// Serves the one board until a stop request; the exit status.
int ServeOneBoard(const CommandLine& options, Board& board) {
  const net::Wake wakeUp;
  if (!wakeUp.Ok()) {
    std::cerr << "tavo-sim: " << wakeUp.Error() << "\n";
    return kExitFailure;
  }
  wake = &wakeUp;
  const OutsideRequests requests(OnRequest, true);
#ifndef _WIN32
  // Wake-ups to the microsecond: the default slack of the timers would add
  // tens of microseconds to every byte's time.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
#endif

  RunClock clock;
  Rfc2217Server server(board, clock);
  std::string error;
  if (!server.Listen(options.listen, error)) {
    std::cerr << "tavo-sim: " << error << "\n";
    wake = nullptr;
    return kExitFailure;
  }
  // The file first: whoever has seen the URL may read the file.
  if (!options.portsFile.empty() && !WritePortsFile({server.Url()}, options.portsFile)) {
    wake = nullptr;
    return kExitFailure;
  }
  std::cout << server.Url() << std::endl;  // the first line, flushed: callers wait for it
  if (!server.ListensOnLoopback()) {
    std::cerr << "tavo-sim: listening on " << options.listen
              << ", which other machines may reach\n";
  }
  if (!options.flashOut.empty()) {
    server.SetOnDisconnect([&] { WriteFlashOut(board.Flash(), options.flashOut); });
  }
  server.Run(wakeUp.ReadEnd(), [&] {
    wakeUp.Drain();
    if (dumpRequested.exchange(false)) {
      if (!options.flashOut.empty()) WriteFlashOut(board.Flash(), options.flashOut);
    }
    return !quitRequested;
  });
  wake = nullptr;
  const bool ok = options.flashOut.empty() || WriteFlashOut(board.Flash(), options.flashOut);
  return ok ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole();
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "tavo-sim " TAVO_VERSION "\n";
    return 0;
  }
  CommandLine options;
  bool help = false;
  if (std::string error = Parse(argc, argv, options, help); !error.empty()) {
    std::cerr << "tavo-sim: " << error << "\n";
    return kExitUsage;
  }
  if (help) {
    std::cout << Usage();
    return 0;
  }
  // --boards K, even K = 1, numbers its board's files as the run of many does.
  if (options.boards.size() > 1 || options.boardCount > 0 || !options.indexedOptions.empty()) {
    MultiBoardOptions multi;
    if (std::string error = MultiBoards(options, multi); !error.empty()) {
      std::cerr << "tavo-sim: " << error << "\n";
      return kExitUsage;
    }
    return RunBoards(multi);
  }
  std::unique_ptr<Board> board = MakeOneBoard(options);
  if (!board) return kExitUsage;
  if (const std::string e = CheckOutputPaths(options); !e.empty()) {
    std::cerr << "tavo-sim: " << e << "\n";
    return kExitUsage;
  }
  return ServeOneBoard(options, *board);
}
