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

#include "platform/net/socket.h"
#include "platform/stop_requests.h"
#include "sim/board.h"
#include "sim/flash_files.h"
#include "sim/rfc2217_server.h"

namespace tavo::sim {

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr size_t kMaxBoards = 256;
constexpr unsigned kLargestPort = 65535;

// The request handler reaches every board's wake-up through this fixed table.
std::array<const net::Wake*, kMaxBoards> wakes;
std::atomic<size_t> wakeCount{0};
std::atomic<bool> quitRequested{false};
std::atomic<unsigned> dumpGeneration{0};

void OnRequest(OutsideRequest request) {
  if (request == OutsideRequest::kDump) {
    ++dumpGeneration;
  } else {
    quitRequested = true;
  }
  const size_t n = wakeCount.load();
  for (size_t i = 0; i < n; ++i) wakes[i]->Notify();
}

// The real clock from the start of the run, as the single board's log reads.
class RunClock : public Clock {
 public:
  Micros Now() const override { return steady_.Now() - start_; }

 private:
  SteadyClock steady_;
  Micros start_ = steady_.Now();
};

// "host:P" to "host:P+offset"; port 0 stays 0 (any free port).
std::string ListenAddress(const std::string& listen, size_t offset, std::string& error) {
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

struct BoardSlot {
  std::unique_ptr<Board> board;
  RunClock clock;
  std::unique_ptr<Rfc2217Server> server;
  std::string flashOut;
  net::Wake wake;
};

}  // namespace

bool SplitBoardIndex(std::string& name, size_t& index) {
  index = 0;
  const size_t colon = name.find(':');
  if (colon == std::string::npos) return true;
  if (!ParseBoardCount(name.substr(0, colon), index)) return false;
  name.erase(0, colon + 1);
  return true;
}

bool ParseBoardCount(const std::string& text, size_t& count) {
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
         "  --listen ADDR:PORT   with a port P, board N listens on P + N - 1\n";
}

std::string BoardPath(const std::string& pattern, size_t index) {
  std::string out = pattern;
  const std::string number = std::to_string(index);
  for (size_t at = out.find("%d"); at != std::string::npos; at = out.find("%d", at)) {
    out.replace(at, 2, number);
    at += number.size();
  }
  return out;
}

int RunBoards(const MultiBoardOptions& o) {
  const size_t n = o.boards.size();
  if (n == 0 || n > kMaxBoards) {
    std::cerr << "tavo-sim: from 1 to " << kMaxBoards << " boards\n";
    return kExitUsage;
  }
  for (const std::string* pattern : {&o.flashOut, &o.flashIn}) {
    if (n > 1 && !pattern->empty() && pattern->find("%d") == std::string::npos) {
      std::cerr << "tavo-sim: with several boards, " << *pattern
                << " needs %d for the board's index (flash-%d.bin)\n";
      return kExitUsage;
    }
  }
  std::vector<std::unique_ptr<BoardSlot>> slots;
  for (size_t i = 0; i < n; ++i) {
    auto slot = std::make_unique<BoardSlot>();
    std::string error;
    slot->board = MakeBoard(o.boards[i].id, error);
    if (!slot->board) {
      std::cerr << "tavo-sim: board " << i + 1 << ": " << error << "\n";
      return kExitUsage;
    }
    for (const auto& [name, value] : o.boards[i].options) {
      if (std::string e = slot->board->SetOption(name, value); !e.empty()) {
        std::cerr << "tavo-sim: board " << i + 1 << ": " << e << "\n";
        return kExitUsage;
      }
    }
    if (!o.flashIn.empty()) {
      const std::string path = BoardPath(o.flashIn, i + 1);
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::cerr << "tavo-sim: cannot read " << path << "\n";
        return kExitFailure;
      }
      std::vector<uint8_t> bytes(slot->board->Flash().size());
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<size_t>(in.gcount()));
      slot->board->LoadFlash(bytes);
    }
    if (o.verbose) {
      slot->board->SetLogSink(
          [i](std::string_view line) { std::cerr << "[" << i + 1 << "] " << line << "\n"; });
    }
    if (!slot->wake.Ok()) {
      std::cerr << "tavo-sim: " << slot->wake.Error() << "\n";
      return kExitFailure;
    }
    wakes[i] = &slot->wake;
    slot->server = std::make_unique<Rfc2217Server>(*slot->board, slot->clock);
    const std::string address = ListenAddress(o.listen, i, error);
    if (address.empty() || !slot->server->Listen(address, error)) {
      std::cerr << "tavo-sim: board " << i + 1 << ": " << error << "\n";
      return kExitFailure;
    }
    if (!o.flashOut.empty()) slot->flashOut = BoardPath(o.flashOut, i + 1);
    slots.push_back(std::move(slot));
  }
  wakeCount = n;
  const OutsideRequests requests(OnRequest, true);

  for (const auto& slot : slots) std::cout << slot->server->Url() << "\n";
  std::cout << std::flush;  // callers wait for the URLs
  if (!slots.front()->server->ListensOnLoopback()) {
    std::cerr << "tavo-sim: listening on " << o.listen << ", which other machines may reach\n";
  }

  std::atomic<bool> dumpsOk{true};
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (auto& owned : slots) {
    BoardSlot& slot = *owned;
    if (!slot.flashOut.empty()) {
      slot.server->SetOnDisconnect([&slot] { WriteFlashOut(slot.board->Flash(), slot.flashOut); });
    }
    threads.emplace_back([&slot, &dumpsOk] {
      unsigned dumped = dumpGeneration;
      slot.server->Run(slot.wake.ReadEnd(), [&] {
        slot.wake.Drain();
        if (dumped != dumpGeneration) {
          dumped = dumpGeneration;
          if (!slot.flashOut.empty()) WriteFlashOut(slot.board->Flash(), slot.flashOut);
        }
        return !quitRequested;
      });
      // The last dump, after the server has stopped serving this board.
      if (!slot.flashOut.empty() && !WriteFlashOut(slot.board->Flash(), slot.flashOut))
        dumpsOk = false;
    });
  }
  for (std::thread& t : threads) t.join();
  wakeCount = 0;
  return dumpsOk ? 0 : kExitFailure;
}

}  // namespace tavo::sim
