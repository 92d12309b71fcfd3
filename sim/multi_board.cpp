#include "sim/multi_board.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/exit_status.h"
#include "platform/net/socket.h"
#include "platform/precise_sleep.h"
#include "platform/stop_requests.h"
#include "sim/board.h"
#include "sim/flash_files.h"
#include "sim/rfc2217_server.h"
#include "sim/run_clock.h"

namespace tavo::sim {

namespace {

constexpr size_t kMaxBoards = kMostSimBoards;
constexpr unsigned kLargestPort = 65535;

// The request handler reaches every board's wake-up through this fixed table.
std::array<const net::Wake*, kMaxBoards> wakes;
// Table entries below this count may be notified. It stays 0 while the boards are set up and is
// raised once their entries are filled, so the handler never meets an empty one.
std::atomic<size_t> wakeCount{0};
std::atomic<bool> quitRequested{false};
// A count rather than a flag: each board's thread compares it with the last value it acted on,
// where a flag cleared by the first thread would hide the request from the others.
std::atomic<unsigned> dumpGeneration{0};

// The flag or count changes before the wake-ups go out, so a thread that wakes finds the new
// value.
void OnRequest(OutsideRequest request) {
  if (request == OutsideRequest::kDump) {
    ++dumpGeneration;
  } else {
    quitRequested = true;
  }
  const size_t n = wakeCount.load();
  for (size_t i = 0; i < n; ++i) wakes[i]->Notify();
}

// "host:P" to "host:P+offset"; port 0 stays 0 (any free port), and offset 0
// leaves the address as given, for the server to judge.
std::string ListenAddress(const std::string& listen, size_t offset, std::string& error) {
  if (offset == 0) return listen;
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return listen;
  const std::string portText = listen.substr(colon + 1);
  unsigned port = 0;
  for (char c : portText) {
    if (c < '0' || c > '9') return listen;  // the server names the fault
    port = port * 10 + static_cast<unsigned>(c - '0');
    if (port > kLargestPort) break;
  }
  if (port == 0) return listen;
  if (port + offset > kLargestPort) {
    error = "--listen " + listen + ": the boards' ports would pass 65535";
    return {};
  }
  return listen.substr(0, colon + 1) + std::to_string(port + offset);
}

// Members are destroyed from the last to the first, so the server goes before the board and the
// clock it was given.
struct BoardSlot {
  std::unique_ptr<Board> board;
  RunClock clock;
  std::unique_ptr<Rfc2217Server> server;
  std::string flashOut;
  net::Wake wake;
};

}  // namespace

// "3:refuse-block" leaves "refuse-block" and index 3. A bad number, as in "0:refuse-block", leaves
// the name whole and the index 0.
bool SplitBoardIndex(std::string& name, size_t& index) {
  index = 0;
  const size_t colon = name.find(':');
  if (colon == std::string::npos) return true;
  if (!ParseBoardCount(name.substr(0, colon), index)) return false;
  name.erase(0, colon + 1);
  return true;
}

bool ParseBoardCount(const std::string& text, size_t& count) {
  // Three digits reach 999 at most, so the sum cannot overflow. `count` is set only on success.
  if (text.empty() || text.size() > 3) return false;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  if (value == 0 || value > kMaxBoards) return false;
  count = value;
  return true;
}

std::string MultiBoardHelp() {
  return "\n"
         "Several boards in one process (up to " +
         std::to_string(kMaxBoards) +
         "), each with its own flash, server and URL; the URLs\n"
         "are printed one a line, board 1 first:\n"
         "  --boards K           K boards of the one --board ID\n"
         "  --board ID ...       several times: one board each, in that order\n"
         "  --N:SETTING VALUE    a setting or fault of board N only (--3:refuse-block 2);\n"
         "                       settings without N are for every board\n"
         "  --flash-out PATTERN  %d in the path is the board's number (flash-%d.bin);\n"
         "                       so in --flash-in\n"
         "  --listen ADDR:PORT   with a port P, board N listens on P + N - 1\n"
         "  --ports-file FILE    the URLs, one a line, also written to FILE (whole, by\n"
         "                       rename) before tavo-sim serves: a ports file for\n"
         "                       tavo write --ports that is never seen half written\n";
}

std::string BoardPath(const std::string& pattern, size_t index) {
  std::string out = pattern;
  const std::string number = std::to_string(index);
  // Replaces every %d and goes on after the number put in: a%d-%d with index 12 gives a12-12.
  for (size_t at = out.find("%d"); at != std::string::npos; at = out.find("%d", at)) {
    out.replace(at, 2, number);
    at += number.size();
  }
  return out;
}

namespace {

// Board `index`'s (from 1) file of `pattern`; the one board of a plain
// --board takes the name as given.
std::string PathOf(const MultiBoardOptions& o, const std::string& pattern, size_t index) {
  return o.numbered ? BoardPath(pattern, index) : pattern;
}

// "" or why the run's boards cannot be set up, before any board is made.
std::string CheckRun(const MultiBoardOptions& o) {
  const size_t n = o.boards.size();
  if (n == 0 || n > kMaxBoards) return "from 1 to " + std::to_string(kMaxBoards) + " boards";
  for (const std::string* pattern : {&o.flashOut, &o.flashIn}) {
    if (n > 1 && !pattern->empty() && pattern->find("%d") == std::string::npos) {
      return "with several boards, " + *pattern + " needs %d for the board's index (flash-%d.bin)";
    }
  }
  if (!o.flashOut.empty()) {
    for (size_t i = 1; i <= n; ++i) {
      if (const std::string e = CheckFlashOutPath(PathOf(o, o.flashOut, i)); !e.empty()) {
        return "--flash-out " + e;
      }
    }
  }
  if (!o.portsFile.empty()) {
    if (const std::string e = CheckFlashOutPath(o.portsFile); !e.empty())
      return "--ports-file " + e;
  }
  return "";
}

// Board `index` (from 0) made, set and started from its flash file; "" or why not.
std::string MakeBoardOf(const MultiBoardOptions& o, size_t index, BoardSlot& slot) {
  std::string error;
  slot.board = MakeBoard(o.boards[index].id, error);
  if (!slot.board) return error;
  for (const auto& [name, value] : o.boards[index].options) {
    if (std::string e = slot.board->SetOption(name, value); !e.empty()) return e;
  }
  if (!o.flashIn.empty()) {
    const auto bytes = ReadFlashIn(PathOf(o, o.flashIn, index + 1),
                                   static_cast<uint32_t>(slot.board->Flash().size()), error);
    if (!bytes) return "--flash-in " + error;
    slot.board->LoadFlash(*bytes);
  }
  if (o.verbose) {
    const std::string prefix = o.numbered ? "[" + std::to_string(index + 1) + "] " : "";
    slot.board->SetLogSink(
        [prefix](std::string_view line) { std::cerr << prefix << line << "\n"; });
  }
  if (!o.flashOut.empty()) slot.flashOut = PathOf(o, o.flashOut, index + 1);
  return "";
}

// The board's wake-up and listening server; "" or why not.
std::string ListenFor(const MultiBoardOptions& o, size_t index, BoardSlot& slot) {
  if (!slot.wake.Ok()) return slot.wake.Error();
  wakes[index] = &slot.wake;
  slot.server = std::make_unique<Rfc2217Server>(*slot.board, slot.clock);
  std::string error;
  const std::string address = ListenAddress(o.listen, index, error);
  if (address.empty() || !slot.server->Listen(address, error)) return error;
  return "";
}

// The URLs, board 1 first, on standard output and in the ports file.
bool AnnounceUrls(const MultiBoardOptions& o,
                  const std::vector<std::unique_ptr<BoardSlot>>& slots) {
  std::vector<std::string> urls;
  for (const auto& slot : slots) urls.push_back(slot->server->Url());
  // The file first: whoever has seen a URL may read the file.
  if (!o.portsFile.empty() && !WritePortsFile(urls, o.portsFile)) return false;
  for (const std::string& url : urls) std::cout << url << "\n";
  std::cout << std::flush;  // callers wait for the URLs
  if (!slots.front()->server->ListensOnLoopback()) {
    std::cerr << "tavo-sim: listening on " << o.listen << ", which other machines may reach\n";
  }
  return true;
}

// Serves one board until a quit signal; writes its dumps. False when the
// last dump could not be written.
bool ServeBoard(BoardSlot& slot) {
  unsigned dumped = dumpGeneration;
  slot.server->Run(slot.wake.ReadEnd(), [&] {
    // Drained before the flag and the count are read, so a request that comes later wakes the loop
    // again instead of being lost. Several dump requests since the last look end in one dump.
    slot.wake.Drain();
    if (dumped != dumpGeneration) {
      dumped = dumpGeneration;
      if (!slot.flashOut.empty()) WriteFlashOut(slot.board->Flash(), slot.flashOut);
    }
    return !quitRequested;
  });
  // The last dump, after the server has stopped serving this board.
  return slot.flashOut.empty() || WriteFlashOut(slot.board->Flash(), slot.flashOut);
}

bool ServeBoards(const std::vector<std::unique_ptr<BoardSlot>>& slots) {
  std::atomic<bool> dumpsOk{true};
  std::vector<std::thread> threads;
  threads.reserve(slots.size());
  for (const auto& owned : slots) {
    BoardSlot& slot = *owned;
    if (!slot.flashOut.empty()) {
      // Set before the thread starts and called from within Run on that thread, so a board's dumps
      // follow one another and never meet in the temporary file.
      slot.server->SetOnDisconnect([&slot] { WriteFlashOut(slot.board->Flash(), slot.flashOut); });
    }
    threads.emplace_back([&slot, &dumpsOk] {
      if (!ServeBoard(slot)) dumpsOk = false;
    });
  }
  // The threads refer to `dumpsOk` and to the slots, so none may outlive this call.
  for (std::thread& t : threads) t.join();
  return dumpsOk;
}

}  // namespace

int RunBoards(const MultiBoardOptions& o) {
  if (const std::string e = CheckRun(o); !e.empty()) {
    std::cerr << "tavo-sim: " << e << "\n";
    return kExitUsage;
  }
  // Every byte's time counts to the microsecond.
  WakeToTheMicrosecond();
  std::vector<std::unique_ptr<BoardSlot>> slots;
  for (size_t i = 0; i < o.boards.size(); ++i) {
    const std::string who = o.numbered ? "board " + std::to_string(i + 1) + ": " : "";
    auto slot = std::make_unique<BoardSlot>();
    if (const std::string e = MakeBoardOf(o, i, *slot); !e.empty()) {
      std::cerr << "tavo-sim: " << who << e << "\n";
      return kExitUsage;
    }
    const std::string e = ListenFor(o, i, *slot);
    slots.push_back(std::move(slot));
    if (!e.empty()) {
      std::cerr << "tavo-sim: " << who << e << "\n";
      return kExitFailed;
    }
  }
  wakeCount = o.boards.size();
  const OutsideRequests requests(OnRequest, true);
  const bool dumpsOk = AnnounceUrls(o, slots) && ServeBoards(slots);
  // The request handler touches no wake-up of a board that is going.
  wakeCount = 0;
  return dumpsOk ? kExitOk : kExitFailed;
}

}  // namespace tavo::sim
