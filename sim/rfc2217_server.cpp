/*
 * Serves a board to one TCP client at a time, passing bytes between the socket and the session.
 * Listen must succeed before Run, whose loop steps the session, sends what it has ready and sleeps
 * until a socket, the wake-up or the session's next due time. clientFd_ tells whether a client is
 * connected. While the loop runs, a connection ends through CloseClient, whether the session, a
 * read or a send ended it.
 */
#include "sim/rfc2217_server.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/net/address.h"

namespace tavo::sim {

namespace {

constexpr size_t kReadChunk = 4096;
constexpr Micros kLongestSleep = std::chrono::seconds(1);

// The reset lets later checks against kNoSocket see that the connection is gone.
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
  const std::optional<net::HostPort> place = net::SplitHostPort(address);
  if (!place) {
    error = (address.starts_with('[') ? "expected [ADDRESS]:PORT, got "
                                      : "expected ADDRESS:PORT, got ") +
            std::string(address);
    return false;
  }
  if (!net::ParsePortNumber(place->port)) {
    error = "bad port '" + place->port + "' in " + std::string(address) + ": want 0 to 65535";
    return false;
  }
  listenFd_ = net::Listen(place->host, place->port, address, error);
  if (listenFd_ == net::kNoSocket) return false;
  const net::BoundAddress bound = net::LocalAddress(listenFd_);
  loopback_ = bound.loopback;
  // Built from the address the socket is bound to, so a request for port 0 shows the port really
  // given.
  url_ = "rfc2217://" + net::JoinHostPort(bound.host, bound.port);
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
      // A due time already past gives 0, so the wait only polls; one 3 s away is cut to 1 s and
      // worked out again on the next pass.
      sleep = std::clamp(*next - clock_.Now(), Micros(0), kLongestSleep);
    }
    std::array<net::Watch, 3> watches{};
    watches[0] = {.socket = wake, .read = true};
    watches[1] = {.socket = listenFd_, .read = true};
    net::Watch& client = watches[2];
    if (clientFd_ != net::kNoSocket) {
      // Write readiness is asked for only while output is pending, since an idle socket is nearly
      // always writable and would end every wait at once.
      client = {
          .socket = clientFd_, .read = session_.WantsInput(), .write = !session_.Output().empty()};
    }

    if (net::Wait(watches, sleep) < 0) {
      if (net::Interrupted(net::LastError())) continue;
      return;
    }
    if (watches[0].readable && !onWake()) return;
    if (clientFd_ != net::kNoSocket && client.readable) ReadClient();
    // clientFd_ is tested again because ReadClient may just have closed the client.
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

// Polls without waiting and stops once nothing is readable or the client is closed. At most 64
// reads of 4096 bytes, 262144 bytes in all, are taken before the newcomer is answered.
void Rfc2217Server::ReadClientToTheEnd() {
  // Bounded: a client that keeps sending is a live one.
  constexpr int kMostReads = 64;
  for (int i = 0; i < kMostReads && clientFd_ != net::kNoSocket; ++i) {
    net::Watch w{.socket = clientFd_, .read = true};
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
  // Held output must be released before the final send, or it would be lost with the socket. A
  // failed send is ignored here, as the connection is ending anyway. The callback comes last, when
  // the session has been told and clientFd_ is already reset.
  session_.ReleaseAllOutput();
  SendPending();  // the last answers, as far as the socket takes them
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
  // Zero means the client will send no more. The connection stays open until the session gives a
  // close reason, either right here or on a later pass of Run.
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
      // A full socket is no failure: the rest stays in the session until Run sees the socket
      // writable.
      if (net::WouldBlock(failure)) return true;
      if (net::Interrupted(failure)) continue;
      return false;
    }
    // A send may take only part: if 60 of 100 bytes go, the next round offers the other 40.
    session_.Sent(static_cast<size_t>(n));
  }
  return true;
}

void Rfc2217Server::Flush() {
  // The error text is made before CloseClient runs, so its own socket calls cannot overwrite the
  // send's error.
  if (clientFd_ != net::kNoSocket && !SendPending()) CloseClient(Errno("send"));
}

}  // namespace tavo::sim
