#include "platform/comm/rfc2217_port.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/precise_sleep.h"

namespace tavo {

namespace {

using Clock = std::chrono::steady_clock;
using namespace rfc2217;

constexpr auto kConnectTimeout = std::chrono::seconds(3);
// Time for the server to answer our WILL COM-PORT-OPTION.
constexpr auto kNegotiationTimeout = std::chrono::seconds(3);
// How long a command waits for the server's acknowledgement.
constexpr auto kAckTimeout = std::chrono::seconds(1);
// The opening's wait: servers in front of a device without modem lines never
// acknowledge DTR and RTS, and an opening should not cost a long wait there.
constexpr auto kOpenAckTimeout = std::chrono::milliseconds(300);
// A write that makes no progress for this long means a dead peer.
constexpr auto kWriteStallTimeout = std::chrono::seconds(10);
constexpr size_t kReadChunk = 4096;
// One drain reads at most this much, so a flooding peer cannot hold a call.
constexpr size_t kDrainLimit = 64 * 1024;
// Negotiation answers waiting to go out; a peer that floods requests without
// reading our answers loses the excess.
constexpr size_t kMaxPendingReplies = 4096;

constexpr uint8_t kMinByteSize = 5;
constexpr uint8_t kMaxByteSize = 8;
constexpr size_t kBaudRateBytes = 4;
constexpr int kBitsPerByte = 8;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Frame lengths in half bits, so that 1.5 stop bits count exactly.
constexpr int64_t kHalfBitsPerBit = 2;
constexpr int64_t kStartHalfBits = kHalfBitsPerBit;
constexpr int64_t kParityHalfBits = kHalfBitsPerBit;
constexpr int64_t kStopHalfBits[] = {2, 3, 4};  // indexed by our stop-bit codes
constexpr uint16_t kMinTcpPort = 1;
constexpr std::string_view kScheme = "rfc2217://";

// Indexed by our parity and stop-bit codes.
constexpr uint8_t kParityToWire[] = {kParityNone, kParityOdd, kParityEven, kParityMark,
                                     kParitySpace};
constexpr uint8_t kStopBitsToWire[] = {kStopSizeOne, kStopSizeOneAndHalf, kStopSizeTwo};

template <size_t N>
std::optional<uint8_t> FromWire(const uint8_t (&table)[N], uint32_t wire) {
  for (size_t i = 0; i < N; ++i) {
    if (table[i] == wire) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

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
    return "the server closed the connection before agreeing on COM port control (is it busy "
           "with another client?)";
  }
  return "the server closed the connection: \"" + text + "\"";
}

uint8_t FlowToWire(const PortSettings& s) {
  if (s.HardwareFlowControl) return kControlHardwareFlow;
  if (s.SoftwareFlowControl) return kControlXonXoffFlow;
  return kControlNoFlow;
}

std::string Describe(const Rfc2217Address& a) {
  const bool v6 = a.host.find(':') != std::string::npos;
  return (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
}

// now + d, saturating instead of overflowing for "wait for ever" time-outs.
Clock::time_point DeadlineAfter(std::chrono::microseconds d) {
  const Clock::time_point now = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::time_point::max() - now);
  return d >= room ? Clock::time_point::max() : now + d;
}

// Non-blocking connect to every address of the host in turn, all within one
// deadline. Returns the socket or kNoSocket with the system's reason in `error`.
net::Socket ConnectTcp(const Rfc2217Address& address, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(address.port);
  net::Startup();
  if (int rc = getaddrinfo(address.host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    error = "cannot resolve " + address.host + ": " + net::ResolveErrorText(rc);
    return net::kNoSocket;
  }
  const auto deadline = Clock::now() + kConnectTimeout;
  int lastError = net::TimedOutError();
  net::Socket connected = net::kNoSocket;
  for (addrinfo* ai = list; ai != nullptr && connected == net::kNoSocket; ai = ai->ai_next) {
    const net::Socket s = net::Open(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == net::kNoSocket) {
      lastError = net::LastError();
      continue;
    }
    int rc = connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen));
    int failure = rc == 0 ? 0 : net::LastError();
    if (rc != 0 && net::InProgress(failure)) {
      net::Watch w{.socket = s, .write = true};
      int ready;
      do {
        ready = net::Wait(std::span<net::Watch>(&w, 1), deadline - Clock::now());
      } while (ready < 0 && net::Interrupted(net::LastError()));
      failure = ready > 0 ? net::PendingError(s) : net::TimedOutError();
    }
    if (failure == 0) {
      connected = s;
    } else {
      lastError = failure;
      net::Close(s);
      if (Clock::now() >= deadline) break;
    }
  }
  freeaddrinfo(list);
  if (connected == net::kNoSocket) {
    error = "cannot connect to " + Describe(address) + ": " + net::ErrorText(lastError);
    return net::kNoSocket;
  }
  // Commands are small and wait for answers; do not let them sit in Nagle.
  net::SetNoDelay(connected);
  return connected;
}

}  // namespace

std::optional<Rfc2217Address> ParseRfc2217Url(std::string_view url, std::string& error) {
  auto fail = [&]() -> std::optional<Rfc2217Address> {
    error = "bad port name \"" + std::string(url) + "\": expected rfc2217://host:port";
    return std::nullopt;
  };
  if (!url.starts_with(kScheme)) return fail();
  std::string_view rest = url.substr(kScheme.size());
  std::string_view host;
  std::string_view port;
  if (rest.starts_with('[')) {
    size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return fail();
    }
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return fail();
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return fail();  // IPv6 needs brackets
  }
  if (host.empty() || port.empty()) return fail();
  uint32_t number = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (ec != std::errc() || end != port.data() + port.size() || number < kMinTcpPort ||
      number > std::numeric_limits<uint16_t>::max()) {
    return fail();
  }
  return Rfc2217Address{.host = std::string(host), .port = static_cast<uint16_t>(number)};
}

std::unique_ptr<CommPort> OpenRfc2217Port(std::string_view url, std::string& error) {
  auto address = ParseRfc2217Url(url, error);
  if (!address) return nullptr;
  const net::Socket fd = ConnectTcp(*address, error);
  if (fd == net::kNoSocket) return nullptr;
  auto port = std::make_unique<Rfc2217Port>(fd);
  port->SetName(std::string(url));
  if (!port->Start(error)) {
    error = Describe(*address) + ": " + error;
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
      error = ClosedWhileNegotiating(received_);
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
    error = "connection closed while opening";
    return false;
  }
  // A server that answered none of it is taken as one that answers nothing,
  // so that the opening's settings do not wait again; any answer that
  // shows up later ends that.
  if (!lastAcknowledged_) silent_.fill(true);
  return true;
}

bool Rfc2217Port::GetSettings(PortSettings& out) {
  if (broken_) return false;
  out = settings_;
  return true;
}

bool Rfc2217Port::SetSettings(const PortSettings& s) {
  if (broken_) return false;
  // Zero asks the server for its value instead of setting one; the other
  // fields must be codes we can put on the wire.
  if (s.BaudRate == 0 || s.ByteSize < kMinByteSize || s.ByteSize > kMaxByteSize ||
      s.Parity >= std::size(kParityToWire) || s.StopBits >= std::size(kStopBitsToWire)) {
    return false;
  }
  std::vector<uint8_t> commands = EncodeSetBaudRate(s.BaudRate);
  auto add = [&commands](uint8_t command, uint8_t value) {
    auto bytes = EncodeComPortCommand(command, value);
    commands.insert(commands.end(), bytes.begin(), bytes.end());
  };
  add(kSetDataSize, s.ByteSize);
  add(kSetParity, kParityToWire[s.Parity]);
  add(kSetStopSize, kStopBitsToWire[s.StopBits]);
  std::vector<Ack> acks = {Ack::kBaudRate, Ack::kDataSize, Ack::kParity, Ack::kStopSize};
  const bool flowChanges = FlowToWire(s) != FlowToWire(settings_);
  if (flowChanges) {
    add(kSetControl, FlowToWire(s));
    acks.push_back(Ack::kFlow);
  }
  if (!LetWrittenBytesLeave()) return false;
  const auto before = ackCounts_;
  if (!Exchange(commands, acks)) return false;

  // Where the server answered, its answer is what is in force: a rate it
  // refused leaves the old one, and the call reports failure.
  auto reported = [&](Ack a) -> std::optional<uint32_t> {
    const size_t i = static_cast<size_t>(a);
    if (ackCounts_[i] == before[i]) return std::nullopt;
    return ackValues_[i];
  };
  PortSettings applied = s;
  if (auto v = reported(Ack::kBaudRate)) applied.BaudRate = *v;
  if (auto v = reported(Ack::kDataSize); v && *v >= kMinByteSize && *v <= kMaxByteSize) {
    applied.ByteSize = static_cast<uint8_t>(*v);
  }
  if (auto v = reported(Ack::kParity)) {
    if (auto p = FromWire(kParityToWire, *v)) applied.Parity = *p;
  }
  if (auto v = reported(Ack::kStopSize)) {
    if (auto p = FromWire(kStopBitsToWire, *v)) applied.StopBits = *p;
  }
  if (!flowChanges) {
    applied.HardwareFlowControl = settings_.HardwareFlowControl;
    applied.SoftwareFlowControl = settings_.SoftwareFlowControl;
  } else if (auto v = reported(Ack::kFlow)) {
    applied.HardwareFlowControl = *v == kControlHardwareFlow;
    applied.SoftwareFlowControl = *v == kControlXonXoffFlow;
  }
  PortSettings asked = s;
  if (!flowChanges) {
    asked.HardwareFlowControl = applied.HardwareFlowControl;
    asked.SoftwareFlowControl = applied.SoftwareFlowControl;
  }
  settings_ = applied;
  // Bytes sent at a rate the line does not run at reach the board garbled;
  // writes are refused until a rate is taken.
  rateRefused_ = applied.BaudRate != s.BaudRate;
  if (rateRefused_) {
    problem_ = name_ + " refused " + std::to_string(s.BaudRate) + " bit/s and runs the line at " +
               std::to_string(applied.BaudRate) + " bit/s";
  }
  return applied == asked;
}

bool Rfc2217Port::SetQueueSizes(uint32_t, uint32_t) {
  // The server's buffers are its own; ours is bounded by kReceiveQueueLimit.
  return !broken_;
}

bool Rfc2217Port::PurgeReceive() {
  if (broken_) return false;
  // First what has reached us: the queue and what the socket holds now.
  if (const size_t waiting = net::ReadableBytes(socket_); waiting > 0) {
    if (!Drain(waiting)) return false;
  }
  received_.clear();
  // Then the server's side. Data that arrives before its acknowledgement left
  // the server before the purge (TCP keeps order), so it is dropped as well.
  purgePending_ = true;
  const Ack acks[] = {Ack::kPurge};
  bool ok = Exchange(EncodeComPortCommand(kPurgeData, kPurgeReceive), acks);
  purgePending_ = false;
  return ok;
}

bool Rfc2217Port::QueuedCount(uint32_t& count) {
  count = 0;
  if (!DrainAll()) return false;
  count = static_cast<uint32_t>(
      std::min<size_t>(received_.size(), std::numeric_limits<uint32_t>::max()));
  return true;
}

bool Rfc2217Port::Read(std::span<uint8_t> buffer, uint32_t& got) {
  got = 0;
  if (!DrainAll()) return false;
  const size_t n = std::min(buffer.size(), received_.size());
  std::copy_n(received_.begin(), n, buffer.begin());
  received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n));
  got = static_cast<uint32_t>(n);
  return true;
}

bool Rfc2217Port::Write(std::span<const uint8_t> bytes) {
  if (broken_ || rateRefused_) return false;
  const Clock::time_point sent = Clock::now();
  if (!SendRaw(EncodeData(bytes))) return false;
  if (!lineTimeRule_) return true;
  lineFreeAt_ = std::max(lineFreeAt_, sent) +
                std::chrono::duration_cast<Clock::duration>(LineTime(bytes.size()));
  return WaitUntil(lineFreeAt_ - kWriteLead);
}

bool Rfc2217Port::SetDtr(bool on) { return SetModemLine(on ? kControlDtrOn : kControlDtrOff); }

bool Rfc2217Port::SetRts(bool on) { return SetModemLine(on ? kControlRtsOn : kControlRtsOff); }

bool Rfc2217Port::SetModemLine(uint8_t value) {
  if (broken_) return false;
  if (!LetWrittenBytesLeave()) return false;
  // Not waited for: a hold that follows the change is timed from here, and
  // servers in front of a device without modem lines never answer. The
  // acknowledgement is taken whenever it comes.
  return SendRaw(EncodeComPortCommand(kSetControl, value)) && DrainAll();
}

bool Rfc2217Port::WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  for (;;) {
    // Draining everything each time lets poll sleep until new bytes come.
    if (!DrainAll()) return false;
    if (received_.size() > moreThan) return true;
    if (!PollReadable(deadline)) return DrainAll() && received_.size() > moreThan;
  }
}

bool Rfc2217Port::SendRaw(std::span<const uint8_t> bytes) {
  if (!SendAll(bytes)) return false;
  // Negotiation answers collected meanwhile go out after the whole frame.
  while (!pendingReplies_.empty()) {
    std::vector<uint8_t> replies;
    replies.swap(pendingReplies_);
    if (!SendAll(replies)) return false;
  }
  return true;
}

bool Rfc2217Port::SendAll(std::span<const uint8_t> bytes) {
  if (broken_) return false;
  size_t sent = 0;
  auto stallDeadline = Clock::now() + kWriteStallTimeout;
  while (sent < bytes.size()) {
    const long n = net::Send(socket_, bytes.subspan(sent));
    if (n > 0) {
      sent += static_cast<size_t>(n);
      stallDeadline = Clock::now() + kWriteStallTimeout;
      continue;
    }
    const int failure = net::LastError();
    if (n < 0 && net::Interrupted(failure)) continue;
    if (n < 0 && net::WouldBlock(failure)) {
      // Keep reading while the server does not take our bytes, so that a
      // server blocked on sending to us does not block us both.
      net::Watch w{.socket = socket_, .read = true, .write = true};
      const int ready = net::Wait(std::span<net::Watch>(&w, 1), stallDeadline - Clock::now());
      if (ready < 0 && net::Interrupted(net::LastError())) continue;
      if (ready <= 0) {
        // A frame cut in the middle leaves the stream undecodable for the server.
        MarkBroken(ready < 0 ? net::ErrorText(net::LastError())
                             : "the server took no data for 10 s");
        return false;
      }
      if (w.readable && !Drain(kDrainLimit)) return false;
      continue;
    }
    MarkBroken(net::ErrorText(failure));
    return false;
  }
  return true;
}

bool Rfc2217Port::Drain(size_t limit) {
  if (broken_) return false;
#ifdef _WIN32
  // Reset before the reads: a receive re-arms FD_READ, so input still in the
  // socket afterwards, or arriving later, sets the event again.
  if (readEvent_ != nullptr) WSAResetEvent(static_cast<WSAEVENT>(readEvent_));
#endif
  uint8_t buffer[kReadChunk];
  size_t total = 0;
  while (total < limit) {
    const long n =
        net::Receive(socket_, std::span<uint8_t>(buffer, std::min(sizeof buffer, limit - total)));
    if (n == 0) {
      MarkBroken("the server closed the connection");
      return false;
    }
    if (n < 0) {
      const int failure = net::LastError();
      if (net::Interrupted(failure)) continue;
      if (net::WouldBlock(failure)) break;
      MarkBroken(net::ErrorText(failure));
      return false;
    }
    total += static_cast<size_t>(n);
    chunkData_.clear();
    chunkEvents_.clear();
    decoder_.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), chunkData_,
                  chunkEvents_);
    // Data and events in stream order, so an acknowledgement splits the data
    // where the server sent it.
    size_t done = 0;
    for (const TelnetEvent& event : chunkEvents_) {
      Enqueue(std::span<const uint8_t>(chunkData_).subspan(done, event.dataPosition - done));
      done = event.dataPosition;
      HandleEvent(event);
    }
    Enqueue(std::span<const uint8_t>(chunkData_).subspan(done));
  }
  return true;
}

bool Rfc2217Port::DrainAll() {
  if (!Drain(kDrainLimit)) return false;
  return pendingReplies_.empty() || SendRaw({});
}

void Rfc2217Port::Enqueue(std::span<const uint8_t> data) {
  const size_t room = kReceiveQueueLimit - std::min(kReceiveQueueLimit, received_.size());
  const size_t n = std::min(room, data.size());
  received_.insert(received_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
}

void Rfc2217Port::HandleEvent(const TelnetEvent& event) {
  if (event.kind == TelnetEvent::Kind::kNegotiation) {
    auto reply = negotiator_.Receive(event.code, event.option);
    if (pendingReplies_.size() + reply.size() <= kMaxPendingReplies) {
      pendingReplies_.insert(pendingReplies_.end(), reply.begin(), reply.end());
    }
    return;
  }
  if (auto reply = ParseComPortReply(event)) HandleReply(*reply);
}

void Rfc2217Port::HandleReply(const ComPortReply& reply) {
  std::optional<Ack> ack;
  uint32_t value = 0;
  if (reply.command == kSetBaudRate) {
    if (reply.value.size() != kBaudRateBytes) return;
    for (uint8_t b : reply.value) value = (value << kBitsPerByte) | b;
    ack = Ack::kBaudRate;
  } else {
    if (reply.value.empty()) return;
    value = reply.value[0];
    switch (reply.command) {
      case kSetDataSize:
        ack = Ack::kDataSize;
        break;
      case kSetParity:
        ack = Ack::kParity;
        break;
      case kSetStopSize:
        ack = Ack::kStopSize;
        break;
      case kSetControl:
        if (value <= kControlHardwareFlow) {
          ack = Ack::kFlow;
        } else if (value >= kControlRequestDtr && value <= kControlDtrOff) {
          ack = Ack::kDtr;
        } else if (value >= kControlRequestRts && value <= kControlRtsOff) {
          ack = Ack::kRts;
        }
        break;
      case kPurgeData:
        ack = Ack::kPurge;
        if (purgePending_) {
          received_.clear();
          purgePending_ = false;
        }
        break;
      case kNotifyModemState:
        modemState_ = static_cast<uint8_t>(value);
        break;
      case kNotifyLineState:
        if ((value & kLineTransmitterEmpty) != 0) ++emptyReports_;
        break;
      case kSetLineStateMask:
        ack = Ack::kLineStateMask;
        // Reports before this answer may predate the data the marker follows.
        emptyReportsAtMarker_ = emptyReports_;
        ++markerAnswers_;
        break;
      default:
        break;
    }
  }
  if (!ack) return;
  const size_t i = static_cast<size_t>(*ack);
  ++ackCounts_[i];
  ackValues_[i] = value;
  Silence(*ack, false);
}

bool Rfc2217Port::Exchange(std::span<const uint8_t> commands, std::span<const Ack> acks) {
  return Exchange(commands, acks, kAckTimeout);
}

bool Rfc2217Port::Exchange(std::span<const uint8_t> commands, std::span<const Ack> acks,
                           std::chrono::milliseconds timeout) {
  if (broken_) return false;
  std::vector<Expected> expected;
  for (Ack a : acks) expected.push_back({a, ackCounts_[static_cast<size_t>(a)]});
  if (!SendRaw(commands)) return false;
  return AwaitAcks(expected, timeout);
}

bool Rfc2217Port::AwaitAcks(std::span<const Expected> expected, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto missing = [&](const Expected& e) {
    return ackCounts_[static_cast<size_t>(e.ack)] == e.countBefore;
  };
  for (;;) {
    if (!DrainAll()) return false;
    bool waiting = std::any_of(expected.begin(), expected.end(), [&](const Expected& e) {
      return missing(e) && !silent_[static_cast<size_t>(e.ack)];
    });
    if (!waiting || !PollReadable(deadline)) break;
  }
  const bool waitedOut = std::any_of(expected.begin(), expected.end(), [&](const Expected& e) {
    return missing(e) && !silent_[static_cast<size_t>(e.ack)];
  });
  if (waitedOut) ++unansweredWaits_;
  lastAcknowledged_ = true;
  for (const Expected& e : expected) {
    if (!missing(e)) continue;
    lastAcknowledged_ = false;
    Silence(e.ack, true);
  }
  return true;
}

void Rfc2217Port::Silence(Ack ack, bool silent) {
  silent_[static_cast<size_t>(ack)] = silent;
  // A server that cannot drive one modem line cannot drive the other (a
  // device without modem control), so one wait is paid for both.
  if (ack == Ack::kDtr) silent_[static_cast<size_t>(Ack::kRts)] = silent;
  if (ack == Ack::kRts) silent_[static_cast<size_t>(Ack::kDtr)] = silent;
}

void Rfc2217Port::MarkBroken(const std::string& reason) {
  if (broken_) return;
  broken_ = true;
  error_ = PortError{true, reason};
  // A closed connection reads as end-of-file for ever, which would keep an
  // event loop's notifier firing. Put a descriptor that never becomes
  // readable in the socket's place (dup2 closes the socket). On Windows the
  // end sets the event once (FD_CLOSE); it is not set again.
#ifdef _WIN32
  if (readEvent_ != nullptr) {
    WSAEventSelect(socket_, static_cast<WSAEVENT>(readEvent_), 0);
    WSAResetEvent(static_cast<WSAEVENT>(readEvent_));
  }
#else
  int quiet[2];
  if (pipe2(quiet, O_CLOEXEC) == 0) {
    dup2(quiet[0], socket_);
    close(quiet[0]);
    quietWriter_ = quiet[1];
  }
#endif
}

std::chrono::nanoseconds Rfc2217Port::LineTime(size_t bytes) const {
  const int64_t rate = std::max<uint32_t>(settings_.BaudRate, 1);
  const int64_t halfBits =
      kStartHalfBits + int64_t{settings_.ByteSize} * kHalfBitsPerBit +
      (settings_.Parity == kNoParity ? 0 : kParityHalfBits) +
      kStopHalfBits[std::min<size_t>(settings_.StopBits, std::size(kStopHalfBits) - 1)];
  // Rounded up: a short estimate would let a change overtake the last byte.
  const int64_t halfBitRate = kHalfBitsPerBit * rate;
  const int64_t perByte = (halfBits * kNanosPerSecond + halfBitRate - 1) / halfBitRate;
  const auto n = static_cast<int64_t>(std::min<size_t>(bytes, std::numeric_limits<int32_t>::max()));
  return std::chrono::nanoseconds(perByte * n);
}

bool Rfc2217Port::WaitUntil(Clock::time_point until) {
  // A plain sleep: what comes in meanwhile stays in the socket, so that the
  // event descriptor still tells a pump about it. A server that cannot send
  // to us meanwhile is read from by SendAll once it stops taking our bytes.
  SleepUntil(until);
  return !broken_;
}

bool Rfc2217Port::LetWrittenBytesLeave() {
  if (broken_) return false;
  if (!lineTimeRule_) return true;
  const Clock::time_point until =
      lineFreeAt_ + std::chrono::duration_cast<Clock::duration>(kDrainMargin);
  if (Clock::now() >= until) return DrainAll();
  // Only a server that has answered the mask is asked; it may end the wait.
  if (ackCounts_[static_cast<size_t>(Ack::kLineStateMask)] == 0) return WaitUntil(until);
  if (!SendRaw(EncodeComPortCommand(kSetLineStateMask, kLineTransmitterEmpty))) return false;
  ++markersSent_;
  for (;;) {
    if (!DrainAll()) return false;
    // Answers come in order: all of them in means this marker's is.
    if (markerAnswers_ >= markersSent_ && emptyReports_ > emptyReportsAtMarker_) {
      ++waitsEndedByTheServer_;
      lineFreeAt_ = {};  // known empty: later changes need not wait
      return true;
    }
    if (Clock::now() >= until) return true;
    PollReadable(until);
  }
}

bool Rfc2217Port::PollReadable(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return false;
  net::Watch w{.socket = socket_, .read = true};
  const int ready = net::Wait(std::span<net::Watch>(&w, 1), left);
  // An interruption counts as a wake-up: the caller checks again.
  return ready > 0 || (ready < 0 && net::Interrupted(net::LastError()));
}

}  // namespace tavo
