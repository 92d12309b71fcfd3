#include "sim/rfc2217_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace tavo::sim {

namespace {

constexpr int kListenBacklog = 4;
constexpr size_t kReadChunk = 4096;
constexpr Micros kLongestSleep = std::chrono::seconds(1);
constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kNanosPerMicro = 1000;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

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
  if (!digits || std::stoul(port) > kLargestPort) {
    error = "bad port '" + port + "' in " + std::string(address) + ": want 0 to 65535";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + std::string(address) + ": " + ::gai_strerror(rc);
    return false;
  }
  std::string lastError = "no address for " + std::string(address);
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = Errno("socket");
      continue;
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kListenBacklog) != 0) {
      lastError = Errno("cannot listen on " + std::string(address));
      ::close(fd);
      continue;
    }
    listenFd_ = fd;
    break;
  }
  ::freeaddrinfo(found);
  if (listenFd_ < 0) {
    error = lastError;
    return false;
  }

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
    loopback_ = (ntohl(in4->sin_addr.s_addr) & kNetMask) == kLoopbackNet;
    url_ = "rfc2217://" + std::string(text) + ":" + std::to_string(boundPort);
  }
  return true;
}

void Rfc2217Server::Run(int wakeFd, const std::function<bool()>& onWake) {
  while (true) {
    session_.Step();
    CloseIfEnded();
    Flush();

    // Sleeps to the microsecond: a poll time-out in whole milliseconds would
    // add up to one to every answer.
    Micros sleep = kLongestSleep;
    if (auto next = session_.NextWake()) {
      sleep = std::clamp(*next - clock_.Now(), Micros(0), kLongestSleep);
    }
    const timespec timeout{
        .tv_sec = static_cast<time_t>(sleep.count() / kMicrosPerSecond),
        .tv_nsec = static_cast<long>(sleep.count() % kMicrosPerSecond) * kNanosPerMicro};
    std::array<pollfd, 3> fds{};
    size_t count = 0;
    fds[count++] = {wakeFd, POLLIN, 0};
    const size_t listenAt = count;
    fds[count++] = {listenFd_, POLLIN, 0};
    const size_t clientAt = count;
    short clientEvents = 0;
    if (clientFd_ >= 0) {
      if (session_.WantsInput()) clientEvents |= POLLIN;
      if (!session_.Output().empty()) clientEvents |= POLLOUT;
    }
    fds[count++] = {clientFd_, clientEvents, 0};

    if (::ppoll(fds.data(), count, &timeout, nullptr) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0 && !onWake()) return;
    if (clientFd_ >= 0 && (fds[clientAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadClient();
    if (clientFd_ >= 0 && (fds[clientAt].revents & POLLOUT) != 0) Flush();
    // The client is looked at first, so one that closes and connects again
    // at once finds its old connection ended.
    if ((fds[listenAt].revents & POLLIN) != 0) {
      if (clientFd_ >= 0) ReadClientToTheEnd();
      if (clientFd_ < 0) {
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
  for (int i = 0; i < kMostReads && clientFd_ >= 0; ++i) {
    pollfd p{clientFd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    ReadClient();
  }
}

void Rfc2217Server::RefuseBusy() {
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  // Plain text before any negotiation: a client shows it as the reason.
  constexpr std::string_view kBusy = "tavo-sim: busy with another client\r\n";
  [[maybe_unused]] ssize_t n = ::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL);
  board_.Note("refused a second client: busy");
  ::close(fd);
}

void Rfc2217Server::Accept() {
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  clientFd_ = fd;
  session_.Open();
}

void Rfc2217Server::CloseClient(std::string_view why) {
  if (clientFd_ < 0) return;
  session_.ReleaseAllOutput();
  SendPending();  // the last answers, as far as the socket takes them
  CloseFd(clientFd_);
  session_.Closed(why);
  if (onDisconnect_) onDisconnect_();
}

void Rfc2217Server::CloseIfEnded() {
  if (clientFd_ < 0) return;
  if (const std::optional<std::string> why = session_.CloseReason()) CloseClient(*why);
}

void Rfc2217Server::ReadClient() {
  std::array<uint8_t, kReadChunk> chunk{};
  const ssize_t n = ::recv(clientFd_, chunk.data(), chunk.size(), 0);
  if (n == 0) {
    // What the client sent before it closed still crosses the network.
    session_.ClientEnded();
    return CloseIfEnded();
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    return CloseClient(Errno("receive"));
  }
  session_.Received(std::span(chunk).first(static_cast<size_t>(n)));
}

bool Rfc2217Server::SendPending() {
  while (clientFd_ >= 0 && !session_.Output().empty()) {
    const std::span<const uint8_t> out = session_.Output();
    const ssize_t n = ::send(clientFd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      return false;
    }
    session_.Sent(static_cast<size_t>(n));
  }
  return true;
}

void Rfc2217Server::Flush() {
  if (clientFd_ >= 0 && !SendPending()) CloseClient(Errno("send"));
}

}  // namespace tavo::sim
