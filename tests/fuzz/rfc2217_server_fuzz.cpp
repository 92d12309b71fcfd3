// tavo-sim's network side on whatever a client sends: one connection over
// loopback a run, to a simulated board picked by the first byte. The server
// must answer within bounds and end the connection when the client closes.
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "generated/deliverable_list.h"
#include "platform/virtual_clock.h"
#include "sim/board.h"
#include "sim/rfc2217_server.h"

namespace {

constexpr const auto& kBoards = tavo::kDeliverableNumbers;
// Virtual time that passes at every turn of the server's loop, so that the
// board takes what is on its line.
constexpr tavo::Micros kTurn = std::chrono::milliseconds(1);
// A connection of a few kilobytes ends in far fewer turns; more is a hang.
constexpr int kMostTurns = 1'000'000;

struct Served {
  tavo::VirtualClock clock;
  std::unique_ptr<tavo::sim::Board> board;
  std::unique_ptr<tavo::sim::Rfc2217Server> server;
  sockaddr_in address{};
  bool ended = false;
};

Served& ServerFor(size_t index) {
  static std::array<std::unique_ptr<Served>, kBoards.size()> served;
  auto& s = served[index];
  if (s) return *s;
  s = std::make_unique<Served>();
  std::string error;
  s->board = tavo::sim::MakeBoard(kBoards[index], error);
  if (!s->board) std::abort();
  s->server = std::make_unique<tavo::sim::Rfc2217Server>(*s->board, s->clock);
  if (!s->server->Listen("127.0.0.1:0", error)) std::abort();
  const std::string& url = s->server->Url();
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  s->address.sin_family = AF_INET;
  s->address.sin_port = htons(static_cast<uint16_t>(port));
  s->address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  s->server->SetOnDisconnect([p = s.get()] { p->ended = true; });
  return *s;
}

int Wake() {
  static const int fd = [] {
    const int e = ::eventfd(1, EFD_CLOEXEC);  // stays readable: every turn wakes
    if (e < 0) std::abort();
    return e;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Served& s = ServerFor(data[0] % kBoards.size());
  s.ended = false;

  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) std::abort();
  // libFuzzer's once-a-second alarm can interrupt a blocking connect; the
  // connection then completes on its own.
  if (::connect(client, reinterpret_cast<const sockaddr*>(&s.address), sizeof s.address) != 0) {
    if (errno != EINTR) {
      std::perror("connect");
      std::abort();
    }
    pollfd ready{client, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    if (::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      std::abort();
    }
  }
  size_t sent = 1;
  while (sent < size) {
    const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    sent += static_cast<size_t>(n);
  }
  ::shutdown(client, SHUT_WR);

  int turns = 0;
  s.server->Run(Wake(), [&] {
    if (++turns > kMostTurns) std::abort();
    s.clock.Advance(kTurn);
    return !s.ended;
  });
  ::close(client);
  return 0;
}
