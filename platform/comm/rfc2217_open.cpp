// Opening a network port: the URL, the connection, the Telnet negotiation
// and the opening's lines; and closing it.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

#include "platform/comm/rfc2217_port.h"
#include "platform/net/address.h"

namespace tavo {

namespace {

using Clock = std::chrono::steady_clock;
using namespace rfc2217;

constexpr auto kConnectTimeout = std::chrono::seconds(3);
// Time for the server to answer our WILL COM-PORT-OPTION.
constexpr auto kNegotiationTimeout = std::chrono::seconds(3);
// The opening's wait: servers in front of a device without modem lines never
// acknowledge DTR and RTS, and an opening should not cost a long wait there.
constexpr auto kOpenAckTimeout = std::chrono::milliseconds(300);
constexpr uint16_t kMinTcpPort = 1;
constexpr std::string_view kScheme = "rfc2217://";

// A server that closes before COM port control is agreed is mostly one that
// serves someone else; what it said, if anything, tells.
std::string ClosedWhileNegotiating(const std::deque<uint8_t>& said) {
  constexpr size_t kMostShown = 200;
  std::string text;
  for (uint8_t c : said) {
    if (text.size() >= kMostShown) break;
    if (c >= ' ' && c < 0x7F) text += static_cast<char>(c);
  }
  if (text.empty()) {
    return "the server closed the connection before agreeing on COM port control (" +
           std::string(kAnotherWriterHasIt) + ", or it is no RFC 2217 server)";
  }
  return "the server closed the connection: \"" + text + "\" (" + std::string(kAnotherWriterHasIt) +
         ")";
}

}  // namespace

std::optional<Rfc2217Address> ParseRfc2217Url(std::string_view url, std::string& error) {
  auto fail = [&]() -> std::optional<Rfc2217Address> {
    error = "bad port name \"" + std::string(url) + "\": expected rfc2217://host:port";
    return std::nullopt;
  };
  if (!url.starts_with(kScheme)) return fail();
  const std::string_view rest = url.substr(kScheme.size());
  const std::optional<net::HostPort> place = net::SplitHostPort(rest);
  if (!place || place->host.empty()) return fail();
  // IPv6 needs brackets.
  if (!rest.starts_with('[') && place->host.find(':') != std::string::npos) return fail();
  const std::optional<uint16_t> number = net::ParsePortNumber(place->port);
  if (!number || *number < kMinTcpPort) return fail();
  return Rfc2217Address{.host = place->host, .port = *number};
}

std::unique_ptr<CommPort> OpenRfc2217Port(std::string_view url, std::string& error) {
  auto address = ParseRfc2217Url(url, error);
  if (!address) return nullptr;
  const net::Socket fd = net::Connect(address->host, address->port, kConnectTimeout, error);
  if (fd == net::kNoSocket) return nullptr;
  auto port = std::make_unique<Rfc2217Port>(fd);
  port->SetName(std::string(url));
  if (!port->Start(error)) {
    error = net::JoinHostPort(address->host, address->port) + ": " + error;
    return nullptr;
  }
  return port;
}

Rfc2217Port::Rfc2217Port(net::Socket socket) : socket_(socket) {
#ifdef _WIN32
  // Without the event the port still works; an event loop then asks it in
  // slices.
  WSAEVENT event = WSACreateEvent();
  if (event != WSA_INVALID_EVENT) {
    if (WSAEventSelect(socket_, event, FD_READ | FD_CLOSE) == 0) {
      readEvent_ = event;
    } else {
      WSACloseEvent(event);
    }
  }
#endif
}

Rfc2217Port::~Rfc2217Port() {
  if (!broken_) {
    // Closing drops both lines, as the operating system does for a local port.
    std::vector<uint8_t> off = EncodeComPortCommand(kSetControl, kControlDtrOff);
    auto rtsOff = EncodeComPortCommand(kSetControl, kControlRtsOff);
    off.insert(off.end(), rtsOff.begin(), rtsOff.end());
    // Waited for only from a server that answers modem-line changes, so
    // that they are in its hands before the connection ends.
    const bool answers = ackCounts_[static_cast<size_t>(Ack::kDtr)] > 0;
    const Ack acks[] = {Ack::kDtr, Ack::kRts};
    if (LetWrittenBytesLeave()) {
      Exchange(off, std::span<const Ack>(acks).first(answers ? std::size(acks) : 0),
               kOpenAckTimeout);
    }
    // Unread input at close makes the kernel reset the connection, which can
    // cost the server our last commands; read it and end with a FIN.
    if (DrainAll()) net::ShutdownWrite(socket_);
  }
  net::Close(socket_);
#ifdef _WIN32
  if (readEvent_ != nullptr) WSACloseEvent(static_cast<WSAEVENT>(readEvent_));
#else
  if (quietWriter_ >= 0) close(quietWriter_);
#endif
}

bool Rfc2217Port::Start(std::string& error) {
  if (!SendRaw(negotiator_.Start())) {
    error = "connection closed while negotiating";
    return false;
  }
  const auto deadline = Clock::now() + kNegotiationTimeout;
  while (!negotiator_.LocalSettled(kComPortOption)) {
    if (!DrainAll()) {
      error = ClosedWhileNegotiating(received_.Held());
      return false;
    }
    if (negotiator_.LocalSettled(kComPortOption) || !PollReadable(deadline)) break;
  }
  if (!negotiator_.LocalEnabled(kComPortOption)) {
    error = "the server does not offer RFC 2217 COM port control";
    return false;
  }
  // A freshly opened port: no handshake, DTR and RTS raised.
  std::vector<uint8_t> commands = EncodeComPortCommand(kSetControl, kControlNoFlow);
  for (uint8_t value : {kControlDtrOn, kControlRtsOn}) {
    auto bytes = EncodeComPortCommand(kSetControl, value);
    commands.insert(commands.end(), bytes.begin(), bytes.end());
  }
  // Reports of the transmitter going empty, where the server sends them.
  auto mask = EncodeComPortCommand(kSetLineStateMask, kLineTransmitterEmpty);
  commands.insert(commands.end(), mask.begin(), mask.end());
  ++markersSent_;
  // Only the flow control is waited for, once and briefly; the modem lines
  // are not (see SetModemLine).
  const Ack acks[] = {Ack::kFlow};
  if (!Exchange(commands, acks, kOpenAckTimeout)) {
    // A server that serves someone else may agree first and then say so
    // (ser2net: "Port already in use").
    error = received_.Held().empty() ? "connection closed while opening"
                                     : ClosedWhileNegotiating(received_.Held());
    return false;
  }
  // A server that answered none of it is taken as one that answers nothing,
  // so that the opening's settings do not wait again; any answer that
  // shows up later ends that.
  if (!lastAcknowledged_) silent_.fill(true);
  return true;
}

}  // namespace tavo
