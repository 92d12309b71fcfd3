/*
 * Carries the bytes between one TCP client at a time and the session that drives the board. Listen
 * must succeed before Run, whose single loop steps the session, sends its output, sleeps until a
 * socket is ready or the session's next wake-up is due, and then reads, writes or accepts. The
 * client socket doubles as the state: while it is unset the next connection is accepted, otherwise
 * a newcomer is turned away. Whether the session, a failed receive or a failed send ends a
 * connection, it is closed in CloseClient.
 */
#include "sim/rfc2217_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#endif

#include <algorithm>
#include <array>

namespace tavo::sim {

namespace {

constexpr int kListenBacklog = 4;
constexpr size_t kReadChunk = 4096;
constexpr Micros kLongestSleep = std::chrono::seconds(1);

void CloseFd(net::Socket& fd) {
  net::Close(fd);
  fd = net::kNoSocket;
}

std::string Errno(std::string_view what) {
  return std::string(what) + ": " + net::ErrorText(net::LastError());
}

}  // namespace

Rfc2217Server::Rfc2217Server(Board& board, const Clock& clock)
    : board_(board), clock_(clock), session_(board, clock) {}

Rfc2217Server::~Rfc2217Server() {
  CloseFd(clientFd_);
  CloseFd(listenFd_);
}

bool Rfc2217Server::Listen(std::string_view address, std::string& error) {
  std::string host;
  std::string port;
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() ||
        address[close + 1] != ':') {
      error = "expected [ADDRESS]:PORT, got " + std::string(address);
      return false;
    }
    // For [::1]:4000 the closing bracket is at 4, so the host is the 3 characters from 1 and the
    // port starts at 6.
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
      error = "expected ADDRESS:PORT, got " + std::string(address);
      return false;
    }
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  // getaddrinfo takes a number past 65535 modulo 65536; refuse it instead.
  constexpr unsigned long kLargestPort = 65535;
  const bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos &&
                      port.size() <= 5;
  // std::stoul throws on text without digits, so the digits are tested first; five of them reach
  // 99999 at most, which fits.
  if (!digits || std::stoul(port) > kLargestPort) {
    error = "bad port '" + port + "' in " + std::string(address) + ": want 0 to 65535";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  net::Startup();
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + std::string(address) + ": " + net::ResolveErrorText(rc);
    return false;
  }
  std::string lastError = "no address for " + std::string(address);
  // Takes the first address that can be bound and listened on. `lastError` keeps the latest
  // failure and is reported only when no address worked.
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    net::Socket fd = net::Open(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd == net::kNoSocket) {
      lastError = Errno("socket");
      continue;
    }
    net::AllowAddressReuse(fd);
    if (::bind(fd, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
      // Read before the close, which could replace the system's last error.
      lastError = Errno("cannot listen on " + std::string(address));
      net::Close(fd);
      continue;
    }
    listenFd_ = fd;
    break;
  }
  ::freeaddrinfo(found);
  if (listenFd_ == net::kNoSocket) {
    error = lastError;
    return false;
  }

  // Asks for the address really bound: with port 0 the system chose the port, and the URL must
  // name it.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  char text[INET6_ADDRSTRLEN] = {};
  uint16_t boundPort = 0;
  if (bound.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&bound);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    boundPort = ntohs(in6->sin6_port);
    loopback_ = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    url_ = "rfc2217://[" + std::string(text) + "]:" + std::to_string(boundPort);
  } else {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&bound);
    ::inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
    boundPort = ntohs(in4->sin_port);
    constexpr uint32_t kLoopbackNet = 0x7F000000;
    constexpr uint32_t kNetMask = 0xFF000000;
    // Only the top byte counts: 0x7F000005 is masked to 0x7F000000 and is loopback as well.
    loopback_ = (ntohl(in4->sin_addr.s_addr) & kNetMask) == kLoopbackNet;
    url_ = "rfc2217://" + std::string(text) + ":" + std::to_string(boundPort);
  }
  return true;
}

void Rfc2217Server::Run(net::Socket wake, const std::function<bool()>& onWake) {
  while (true) {
    session_.Step();
    CloseIfEnded();
    Flush();

    // Sleeps to the microsecond where the system can (a time-out in whole
    // milliseconds would add up to one to every answer).
    Micros sleep = kLongestSleep;
    if (auto next = session_.NextWake()) {
      // A wake-up already past gives a sleep of 0 rather than a negative one; a distant one is cut
      // to a second, after which the loop just looks again.
      sleep = std::clamp(*next - clock_.Now(), Micros(0), kLongestSleep);
    }
    std::array<net::Watch, 3> watches{};
    watches[0] = {.socket = wake, .read = true};
    watches[1] = {.socket = listenFd_, .read = true};
    net::Watch& client = watches[2];
    if (clientFd_ != net::kNoSocket) {
      // Input is watched only while the session wants it, so unread bytes wait in the socket.
      // Output is watched only while there is some: an idle socket is usually writable and would
      // end every sleep at once.
      client = {
          .socket = clientFd_, .read = session_.WantsInput(), .write = !session_.Output().empty()};
    }

    if (net::Wait(watches, sleep) < 0) {
      if (net::Interrupted(net::LastError())) continue;
      return;
    }
    // A quit leaves the loop without CloseClient, so the disconnect callback does not run; the
    // destructor closes a client still connected.
    if (watches[0].readable && !onWake()) return;
    if (clientFd_ != net::kNoSocket && client.readable) ReadClient();
    if (clientFd_ != net::kNoSocket && client.writable) Flush();
    // The client is looked at first, so one that closes and connects again
    // at once finds its old connection ended.
    if (watches[1].readable) {
      if (clientFd_ != net::kNoSocket) ReadClientToTheEnd();
      if (clientFd_ == net::kNoSocket) {
        Accept();
      } else {
        RefuseBusy();
      }
    }
  }
}

void Rfc2217Server::ReadClientToTheEnd() {
  // Bounded: a client that keeps sending is a live one.
  constexpr int kMostReads = 64;
  // At most 64 reads of up to 4096 bytes, 262144 in all; a client still connected after them keeps
  // its place.
  for (int i = 0; i < kMostReads && clientFd_ != net::kNoSocket; ++i) {
    net::Watch w{.socket = clientFd_, .read = true};
    // A wait of 0 only looks: with nothing to read the client is taken as connected but quiet.
    if (net::Wait(std::span<net::Watch>(&w, 1), Micros(0)) <= 0 || !w.readable) return;
    ReadClient();
  }
}

void Rfc2217Server::RefuseBusy() {
  const net::Socket fd = net::Accept(listenFd_);
  if (fd == net::kNoSocket) return;
  // Plain text before any negotiation: a client shows it as the reason.
  constexpr std::string_view kBusy = "tavo-sim: busy with another client\r\n";
  [[maybe_unused]] long n =
      net::Send(fd, std::span(reinterpret_cast<const uint8_t*>(kBusy.data()), kBusy.size()));
  board_.Note("refused a second client: busy");
  net::Close(fd);
}

void Rfc2217Server::Accept() {
  const net::Socket fd = net::Accept(listenFd_);
  if (fd == net::kNoSocket) return;
  net::SetNoDelay(fd);
  clientFd_ = fd;
  session_.Open();
}

void Rfc2217Server::CloseClient(std::string_view why) {
  if (clientFd_ == net::kNoSocket) return;
  session_.ReleaseAllOutput();
  // SendPending rather than Flush, which would call back into this method when the send fails.
  SendPending();  // the last answers, as far as the socket takes them
  // The socket is unset from here on, so the callback runs with no client and another call returns
  // at the top.
  CloseFd(clientFd_);
  session_.Closed(why);
  if (onDisconnect_) onDisconnect_();
}

void Rfc2217Server::CloseIfEnded() {
  if (clientFd_ == net::kNoSocket) return;
  if (const std::optional<std::string> why = session_.CloseReason()) CloseClient(*why);
}

void Rfc2217Server::ReadClient() {
  std::array<uint8_t, kReadChunk> chunk{};
  const long n = net::Receive(clientFd_, chunk);
  if (n == 0) {
    // What the client sent before it closed still crosses the network.
    session_.ClientEnded();
    return CloseIfEnded();
  }
  if (n < 0) {
    const int failure = net::LastError();
    if (net::WouldBlock(failure) || net::Interrupted(failure)) return;
    return CloseClient(Errno("receive"));
  }
  session_.Received(std::span(chunk).first(static_cast<size_t>(n)));
}

bool Rfc2217Server::SendPending() {
  while (clientFd_ != net::kNoSocket && !session_.Output().empty()) {
    const long n = net::Send(clientFd_, session_.Output());
    if (n < 0) {
      const int failure = net::LastError();
      // The socket is full: the rest stays in the session's output and goes when the loop finds
      // the socket writable.
      if (net::WouldBlock(failure)) return true;
      if (net::Interrupted(failure)) continue;
      return false;
    }
    // A send may take only part of the output; the session is told how much, and the loop offers
    // what is left.
    session_.Sent(static_cast<size_t>(n));
  }
  return true;
}

void Rfc2217Server::Flush() {
  // Errno reads the system's last error, so nothing that could change it may come between the
  // failed send and this call.
  if (clientFd_ != net::kNoSocket && !SendPending()) CloseClient(Errno("send"));
}

}  // namespace tavo::sim
