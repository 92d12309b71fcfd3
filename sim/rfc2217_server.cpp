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
#include <cerrno>
#include <cstring>

#include "sim/line_model.h"

namespace tavo::sim {

namespace {

using namespace rfc2217;

// SET-CONTROL values the codec has no names for.
constexpr uint8_t kControlBreakOn = 5;
constexpr uint8_t kControlBreakOff = 6;
constexpr uint8_t kControlInboundNoFlow = 14;
constexpr uint8_t kControlInboundXonXoff = 15;
constexpr uint8_t kControlInboundHardware = 16;
constexpr uint8_t kControlDcdFlow = 17;
constexpr uint8_t kControlDtrInboundFlow = 18;
constexpr uint8_t kControlDsrFlow = 19;

constexpr uint8_t kAskCurrent = 0;  // a SET value of 0 asks for the value in force
constexpr size_t kBaudRateBytes = 4;
constexpr int kByteBits = 8;
constexpr uint8_t kSmallestDataSize = 5;
constexpr uint8_t kLargestDataSize = 8;
constexpr uint32_t kDeviceDefaultRate = 9600;  // what a freshly opened port reports

constexpr int kListenBacklog = 4;
constexpr size_t kReadChunk = 4096;
// Past this much unsent output the server stops reading the client, so a
// client that writes without reading cannot make it grow memory.
constexpr size_t kMaxPendingOut = 256 * 1024;
// Likewise for bytes still on the wire to the board.
constexpr size_t kMaxPendingIn = 64 * 1024;
constexpr Micros kLongestSleep = std::chrono::seconds(1);
constexpr Micros kStreamingWake = std::chrono::milliseconds(1);
constexpr int64_t kHalves = 2;

void CloseFd(net::Socket& fd) {
  net::Close(fd);
  fd = net::kNoSocket;
}

std::string Errno(std::string_view what) {
  return std::string(what) + ": " + net::ErrorText(net::LastError());
}

}  // namespace

Rfc2217Server::Rfc2217Server(Board& board, const Clock& clock) : board_(board), clock_(clock) {
  board_.ConnectHost({
      .deliver =
          [this](std::span<const uint8_t> bytes) {
            if (clientFd_ == net::kNoSocket) return;
            std::vector<uint8_t> escaped;
            AppendEscaped(bytes, escaped);
            Outbound(board_.Now(), escaped);
          },
      .disconnect = [this] { cut_ = true; },
  });
}

Rfc2217Server::~Rfc2217Server() {
  board_.ConnectHost({});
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
  net::Startup();
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + std::string(address) + ": " + net::ResolveErrorText(rc);
    return false;
  }
  std::string lastError = "no address for " + std::string(address);
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    net::Socket fd = net::Open(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd == net::kNoSocket) {
      lastError = Errno("socket");
      continue;
    }
    net::AllowAddressReuse(fd);
    if (::bind(fd, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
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

void Rfc2217Server::Run(net::Socket wake, const std::function<bool()>& onWake) {
  while (true) {
    const Micros now = clock_.Now();
    ReleaseInbound(now);
    FeedLine(now);
    board_.Advance(now);
    ReportLineState(now);
    if (cut_ && clientFd_ != net::kNoSocket) CloseClient("the cable was cut (disconnect-after)");
    cut_ = false;
    ReleaseOutbound(now);
    Flush();

    // Sleeps to the microsecond where the system can (a time-out in whole
    // milliseconds would add up to one to every answer).
    Micros sleep = kLongestSleep;
    if (auto next = NextWake()) sleep = std::clamp(*next - clock_.Now(), Micros(0), kLongestSleep);
    std::array<net::Watch, 3> watches{};
    watches[0] = {.socket = wake, .read = true};
    watches[1] = {.socket = listenFd_, .read = true};
    net::Watch& client = watches[2];
    if (clientFd_ != net::kNoSocket) {
      const size_t towardBoard = board_.BytesOnTheWayToBoard() + lineQueue_.size() + inboundBytes_;
      const bool room = PendingOut() < kMaxPendingOut && towardBoard < kMaxPendingIn;
      client = {.socket = clientFd_, .read = room && !closing_, .write = outSent_ < out_.size()};
    }

    if (net::Wait(watches, sleep) < 0) {
      if (net::Interrupted(net::LastError())) continue;
      return;
    }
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

std::optional<Micros> Rfc2217Server::NextWake() const {
  std::optional<Micros> next = board_.NextEvent();
  auto consider = [&next](Micros t) {
    if (!next || t < *next) next = t;
  };
  // The next queued byte is handed to the board once it is on the wire.
  const Micros frame = FrameTime(settings_.BaudRate);
  if (!lineQueue_.empty()) consider(lineFreeAt_ + frame);
  // While a run of bytes streams toward the board, wake once a millisecond
  // rather than for every byte: the board still takes each byte and runs
  // each step at its own time, and only what it sends meanwhile leaves up to
  // that much late. The run's last byte is met on time.
  if (next && lineQueue_.size() > 1) {
    const Micros lastStarts = lineFreeAt_ + frame * static_cast<int64_t>(lineQueue_.size() - 1);
    next = std::min(std::max(*next, clock_.Now() + kStreamingWake), lastStarts);
  }
  if (!inbound_.empty()) consider(inbound_.front().releaseAt);
  if (!outbound_.empty()) consider(outbound_.front().releaseAt);
  // When the line goes quiet, for its report; the board's own events cover
  // bytes it still has on the way.
  const Micros quiet = lineFreeAt_ + frame * static_cast<int64_t>(lineQueue_.size());
  if (lineBusy_ && (lineStateMask_ & kLineTransmitterEmpty) != 0 && quiet > clock_.Now()) {
    consider(quiet);
  }
  return next;
}

bool Rfc2217Server::LineEmpty(Micros now) const {
  return lineQueue_.empty() && lineFreeAt_ <= now && board_.BytesOnTheWayToBoard() == 0;
}

void Rfc2217Server::ReportLineState(Micros now) {
  if (!lineBusy_ || clientFd_ == net::kNoSocket || !LineEmpty(now)) return;
  lineBusy_ = false;
  if ((lineStateMask_ & kLineTransmitterEmpty) != 0) {
    Answer(kNotifyLineState, kLineTransmitterEmpty);
  }
}

size_t Rfc2217Server::PendingOut() const { return out_.size() - outSent_ + outboundBytes_; }

Micros Rfc2217Server::OneWay() {
  const BoardSettings& s = board_.Settings();
  int64_t us = s.netDelay.count() / kHalves;
  if (s.netJitter.count() > 0) {
    const int64_t spread = s.netJitter.count() / kHalves;
    us += std::uniform_int_distribution<int64_t>(-spread, spread)(jitter_);
  }
  return Micros(std::max<int64_t>(us, 0));
}

void Rfc2217Server::Outbound(Micros producedAt, std::span<const uint8_t> escaped) {
  const BoardSettings& s = board_.Settings();
  if (s.netDelay.count() == 0 && s.netJitter.count() == 0 && outbound_.empty()) {
    Queue(escaped);
    return;
  }
  Micros release = producedAt + OneWay();
  if (!outbound_.empty()) release = std::max(release, outbound_.back().releaseAt);
  if (!outbound_.empty() && outbound_.back().releaseAt == release) {
    auto& back = outbound_.back().bytes;
    back.insert(back.end(), escaped.begin(), escaped.end());
  } else {
    outbound_.push_back({release, {escaped.begin(), escaped.end()}});
  }
  outboundBytes_ += escaped.size();
}

void Rfc2217Server::ReleaseOutbound(Micros now) {
  while (!outbound_.empty() && outbound_.front().releaseAt <= now) {
    Queue(outbound_.front().bytes);
    outboundBytes_ -= outbound_.front().bytes.size();
    outbound_.pop_front();
  }
}

void Rfc2217Server::ReleaseInbound(Micros now) {
  while (clientFd_ != net::kNoSocket && !inbound_.empty() && inbound_.front().releaseAt <= now) {
    Delayed d = std::move(inbound_.front());
    inbound_.pop_front();
    inboundBytes_ -= d.bytes.size();
    Arrived(d.bytes);
  }
  if (clientFd_ != net::kNoSocket && closing_ && inbound_.empty()) CloseClient("connection closed");
}

bool Rfc2217Server::RealServerLine() const {
  return board_.Settings().pacing && !board_.Settings().streamOrder;
}

void Rfc2217Server::HostBytes(Micros now, std::span<const uint8_t> bytes) {
  lineBusy_ = true;
  if (!RealServerLine()) {
    board_.HostWrote(now, bytes);
    return;
  }
  FeedLine(now);
  if (lineQueue_.empty()) lineFreeAt_ = std::max(lineFreeAt_, now);
  lineQueue_.insert(lineQueue_.end(), bytes.begin(), bytes.end());
  FeedLine(now);
}

void Rfc2217Server::FeedLine(Micros now) {
  if (lineQueue_.empty() || lineFreeAt_ > now) return;
  // Every byte that has started by now goes at the rate in force; the board
  // paces them one after the other from the first one's start.
  const Micros frame = FrameTime(settings_.BaudRate);
  const auto started = static_cast<size_t>((now - lineFreeAt_) / frame) + 1;
  const size_t n = std::min(lineQueue_.size(), started);
  const std::vector<uint8_t> run(lineQueue_.begin(),
                                 lineQueue_.begin() + static_cast<std::ptrdiff_t>(n));
  lineQueue_.erase(lineQueue_.begin(), lineQueue_.begin() + static_cast<std::ptrdiff_t>(n));
  const Micros start = lineFreeAt_;
  lineFreeAt_ += frame * static_cast<int64_t>(n);
  board_.HostWrote(start, run);
}

void Rfc2217Server::Accept() {
  const net::Socket fd = net::Accept(listenFd_);
  if (fd == net::kNoSocket) return;
  net::SetNoDelay(fd);
  clientFd_ = fd;
  decoder_ = TelnetDecoder{};
  negotiator_ = TelnetNegotiator{};
  out_.clear();
  outSent_ = 0;
  inbound_.clear();
  inboundBytes_ = 0;
  outbound_.clear();
  outboundBytes_ = 0;
  closing_ = false;
  lineQueue_.clear();
  lineFreeAt_ = clock_.Now();
  lineStateMask_ = 0;
  lineBusy_ = false;
  settings_ =
      PortSettings{kDeviceDefaultRate, kLargestDataSize, kNoParity, kOneStopBit, false, false};
  outboundFlow_ = kControlNoFlow;
  inboundFlow_ = kControlInboundNoFlow;
  breakOn_ = false;
  dtr_ = true;
  rts_ = true;
  Queue(negotiator_.Start());
  board_.Advance(clock_.Now());
  board_.Note("client connected");
  board_.HostOpened(clock_.Now(), settings_);
}

void Rfc2217Server::CloseClient(std::string_view why) {
  if (clientFd_ == net::kNoSocket) return;
  ReleaseOutbound(Micros::max());
  SendPending();  // the last answers, as far as the socket takes them
  CloseFd(clientFd_);
  out_.clear();
  outSent_ = 0;
  inbound_.clear();
  inboundBytes_ = 0;
  closing_ = false;
  lineQueue_.clear();
  board_.Note("client gone: " + std::string(why));
  board_.HostClosed(clock_.Now());
  if (onDisconnect_) onDisconnect_();
}

void Rfc2217Server::ReadClient() {
  std::array<uint8_t, kReadChunk> chunk{};
  const long n = net::Receive(clientFd_, chunk);
  if (n == 0) {
    // What the client sent before it closed still crosses the network.
    if (inbound_.empty()) return CloseClient("connection closed");
    closing_ = true;
    return;
  }
  if (n < 0) {
    const int failure = net::LastError();
    if (net::WouldBlock(failure) || net::Interrupted(failure)) return;
    return CloseClient(Errno("receive"));
  }
  const auto got = std::span(chunk).first(static_cast<size_t>(n));
  const BoardSettings& s = board_.Settings();
  if (s.netDelay.count() == 0 && s.netJitter.count() == 0 && inbound_.empty()) {
    Arrived(got);
    return;
  }
  Micros release = clock_.Now() + OneWay();
  if (!inbound_.empty()) release = std::max(release, inbound_.back().releaseAt);
  inbound_.push_back({release, {got.begin(), got.end()}});
  inboundBytes_ += got.size();
}

void Rfc2217Server::Arrived(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> data;
  std::vector<TelnetEvent> events;
  decoder_.Feed(bytes, data, events);
  // Data and commands in the order they came: bytes before a change are on
  // the line's queue when it takes effect (and with stream-order they go at
  // the settings they were sent with).
  const Micros now = clock_.Now();
  size_t done = 0;
  for (const TelnetEvent& e : events) {
    const size_t upTo = std::min(e.dataPosition, data.size());
    if (upTo > done) HostBytes(now, std::span(data).subspan(done, upTo - done));
    done = std::max(done, upTo);
    Event(e);
    if (clientFd_ == net::kNoSocket) return;
  }
  if (data.size() > done) HostBytes(now, std::span(data).subspan(done));
}

bool Rfc2217Server::SendPending() {
  while (clientFd_ != net::kNoSocket && outSent_ < out_.size()) {
    const long n = net::Send(clientFd_, std::span(out_).subspan(outSent_));
    if (n < 0) {
      const int failure = net::LastError();
      if (net::WouldBlock(failure)) return true;
      if (net::Interrupted(failure)) continue;
      return false;
    }
    outSent_ += static_cast<size_t>(n);
  }
  if (outSent_ == out_.size()) {
    out_.clear();
    outSent_ = 0;
  }
  return true;
}

void Rfc2217Server::Flush() {
  if (clientFd_ != net::kNoSocket && !SendPending()) CloseClient(Errno("send"));
}

void Rfc2217Server::Queue(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void Rfc2217Server::Event(const TelnetEvent& e) {
  switch (e.kind) {
    case TelnetEvent::Kind::kNegotiation:
      Queue(negotiator_.Receive(e.code, e.option));
      return;
    case TelnetEvent::Kind::kSubnegotiation:
      if (e.option != kComPortOption || e.truncated || e.payload.empty()) return;
      if (!negotiator_.RemoteEnabled(kComPortOption) && !negotiator_.LocalEnabled(kComPortOption)) {
        return;
      }
      ComPort(e.payload[0], std::span(e.payload).subspan(1));
      return;
    case TelnetEvent::Kind::kCommand:
      return;  // NOP, AYT and the like ask nothing of a serial port
  }
}

void Rfc2217Server::Answer(uint8_t command, std::span<const uint8_t> value) {
  Queue(EncodeComPortCommand(static_cast<uint8_t>(command + kServerReplyOffset), value));
}

void Rfc2217Server::Answer(uint8_t command, uint8_t value) {
  const uint8_t bytes[] = {value};
  Answer(command, bytes);
}

void Rfc2217Server::ComPort(uint8_t command, std::span<const uint8_t> value) {
  const Micros now = clock_.Now();
  // What has gone out on the wire so far went at the settings before this.
  FeedLine(now);
  const uint8_t v = value.empty() ? kAskCurrent : value[0];
  switch (command) {
    case kSetBaudRate: {
      if (value.size() != kBaudRateBytes) return;
      uint32_t rate = 0;
      for (uint8_t b : value) rate = rate << kByteBits | b;
      const auto& refused = board_.Faults().refusedRates;
      if (std::find(refused.begin(), refused.end(), rate) != refused.end()) {
        board_.Note("fault refuse-rate: " + std::to_string(rate) + " bit/s refused");
      } else if (rate != 0) {
        settings_.BaudRate = rate;
        board_.HostSettings(now, settings_);
      }
      std::array<uint8_t, kBaudRateBytes> inForce{};
      for (size_t i = 0; i < kBaudRateBytes; ++i) {
        inForce[i] =
            static_cast<uint8_t>(settings_.BaudRate >> (kByteBits * (kBaudRateBytes - 1 - i)));
      }
      return Answer(command, inForce);
    }
    case kSetDataSize:
      if (v >= kSmallestDataSize && v <= kLargestDataSize) {
        settings_.ByteSize = v;
        board_.HostSettings(now, settings_);
      }
      return Answer(command, settings_.ByteSize);
    case kSetParity: {
      constexpr std::array<uint8_t, 5> kToPort = {kNoParity, kOddParity, kEvenParity, kMarkParity,
                                                  kSpaceParity};
      if (v >= kParityNone && v <= kParitySpace) {
        settings_.Parity = kToPort[v - kParityNone];
        board_.HostSettings(now, settings_);
      }
      uint8_t inForce = kParityNone;
      for (size_t i = 0; i < kToPort.size(); ++i) {
        if (kToPort[i] == settings_.Parity) inForce = static_cast<uint8_t>(kParityNone + i);
      }
      return Answer(command, inForce);
    }
    case kSetStopSize: {
      if (v == kStopSizeOne || v == kStopSizeTwo || v == kStopSizeOneAndHalf) {
        settings_.StopBits = v == kStopSizeOne   ? kOneStopBit
                             : v == kStopSizeTwo ? kTwoStopBits
                                                 : kOne5StopBits;
        board_.HostSettings(now, settings_);
      }
      const uint8_t inForce = settings_.StopBits == kOneStopBit    ? kStopSizeOne
                              : settings_.StopBits == kTwoStopBits ? kStopSizeTwo
                                                                   : kStopSizeOneAndHalf;
      return Answer(command, inForce);
    }
    case kSetControl:
      switch (v) {
        case kControlRequestFlow:
          return Answer(command, outboundFlow_);
        case kControlNoFlow:
        case kControlXonXoffFlow:
        case kControlHardwareFlow:
        case kControlDcdFlow:
        case kControlDsrFlow:
          outboundFlow_ = v;
          return Answer(command, v);
        case kControlRequestBreak:
          return Answer(command, breakOn_ ? kControlBreakOn : kControlBreakOff);
        case kControlBreakOn:
        case kControlBreakOff:
          breakOn_ = v == kControlBreakOn;
          return Answer(command, v);
        case kControlRequestDtr:
          return Answer(command, dtr_ ? kControlDtrOn : kControlDtrOff);
        case kControlDtrOn:
        case kControlDtrOff:
          dtr_ = v == kControlDtrOn;
          board_.HostDtr(now, dtr_);
          return Answer(command, v);
        case kControlRequestRts:
          return Answer(command, rts_ ? kControlRtsOn : kControlRtsOff);
        case kControlRtsOn:
        case kControlRtsOff:
          rts_ = v == kControlRtsOn;
          board_.HostRts(now, rts_);
          return Answer(command, v);
        case kControlInboundFlowFirst:
          return Answer(command, inboundFlow_);
        case kControlInboundNoFlow:
        case kControlInboundXonXoff:
        case kControlInboundHardware:
        case kControlDtrInboundFlow:
          inboundFlow_ = v;
          return Answer(command, v);
        default:
          return;  // not a SET-CONTROL value
      }
    case kSetLineStateMask:
      // Of the line states only the transmitter going empty is reported:
      // now, when it is, and whenever the line goes quiet again.
      lineStateMask_ = v;
      board_.Advance(now);
      Answer(command, value);
      if ((v & kLineTransmitterEmpty) != 0 && LineEmpty(now)) {
        Answer(kNotifyLineState, kLineTransmitterEmpty);
      }
      return;
    case kSetModemStateMask:
      // Taken as asked; this server sends no modem-state notifications.
      return Answer(command, value);
    case kPurgeData:
      // The board's bytes already sent to the client are the client's to
      // drop; bytes the client sent that are still on the wire are dropped.
      if (v == kPurgeTransmit || v == kPurgeBoth) {
        lineQueue_.clear();
        lineFreeAt_ = now;
        board_.HostPurged(now, false, true);
      }
      if (v == kPurgeReceive || v == kPurgeBoth || v == kPurgeTransmit) Answer(command, v);
      return;
    case kFlowControlSuspend:
    case kFlowControlResume:
      // TCP's own flow control holds back what the client does not read.
      return;
    default:
      return;  // notifications are the server's to send, not to take
  }
}

}  // namespace tavo::sim
