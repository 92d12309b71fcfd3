#include "sim/rfc2217_session.h"

#include <algorithm>
#include <array>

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

// Past this much unsent output the server stops reading the client, so a
// client that writes without reading cannot make it grow memory.
constexpr size_t kMaxPendingOut = 256 * 1024;
// Likewise for bytes still on the wire to the board.
constexpr size_t kMaxPendingIn = 64 * 1024;
constexpr Micros kStreamingWake = std::chrono::milliseconds(1);
constexpr int64_t kHalves = 2;

// Our parity codes by their RFC 2217 numbers, from kParityNone on.
constexpr std::array<uint8_t, 5> kParityToPort = {kNoParity, kOddParity, kEvenParity, kMarkParity,
                                                  kSpaceParity};

}  // namespace

Rfc2217Session::Rfc2217Session(Board& board, const Clock& clock) : board_(board), clock_(clock) {
  board_.ConnectHost({
      .deliver =
          [this](std::span<const uint8_t> bytes) {
            if (!open_) return;
            escaped_.clear();
            AppendEscaped(bytes, escaped_);
            Outbound(board_.Now(), escaped_);
          },
      .disconnect = [this] { cut_ = true; },
  });
}

Rfc2217Session::~Rfc2217Session() { board_.ConnectHost({}); }

void Rfc2217Session::Open() {
  open_ = true;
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

void Rfc2217Session::Received(std::span<const uint8_t> bytes) {
  if (!open_ || closing_) return;
  const BoardSettings& s = board_.Settings();
  if (s.netDelay.count() == 0 && s.netJitter.count() == 0 && inbound_.empty()) {
    Arrived(bytes);
    return;
  }
  Micros release = clock_.Now() + OneWay();
  if (!inbound_.empty()) release = std::max(release, inbound_.back().releaseAt);
  inbound_.push_back({release, {bytes.begin(), bytes.end()}});
  inboundBytes_ += bytes.size();
}

void Rfc2217Session::ClientEnded() {
  if (open_) closing_ = true;
}

void Rfc2217Session::Step() {
  const Micros now = clock_.Now();
  if (!open_) cut_ = false;  // a cut with nobody connected drops nobody
  ReleaseInbound(now);
  // A client that has gone is dropped before its port takes anything more.
  const bool ending = closing_ && inbound_.empty();
  if (!ending) FeedLine(now);
  board_.Advance(now);
  if (!ending) ReportLineState(now);
  ReleaseOutbound(now);
}

std::optional<Micros> Rfc2217Session::NextWake() const {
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

bool Rfc2217Session::WantsInput() const {
  if (!open_ || closing_) return false;
  const size_t towardBoard = board_.BytesOnTheWayToBoard() + lineQueue_.size() + inboundBytes_;
  return PendingOut() < kMaxPendingOut && towardBoard < kMaxPendingIn;
}

std::span<const uint8_t> Rfc2217Session::Output() const {
  return std::span(out_).subspan(outSent_);
}

void Rfc2217Session::Sent(size_t n) {
  outSent_ = std::min(out_.size(), outSent_ + n);
  if (outSent_ == out_.size()) {
    out_.clear();
    outSent_ = 0;
  }
}

std::optional<std::string> Rfc2217Session::CloseReason() const {
  if (!open_) return std::nullopt;
  if (closing_ && inbound_.empty()) return "connection closed";
  if (cut_) return "the cable was cut (disconnect-after)";
  return std::nullopt;
}

void Rfc2217Session::ReleaseAllOutput() { ReleaseOutbound(Micros::max()); }

void Rfc2217Session::Closed(std::string_view why) {
  if (!open_) return;
  open_ = false;
  cut_ = false;
  out_.clear();
  outSent_ = 0;
  inbound_.clear();
  inboundBytes_ = 0;
  outbound_.clear();
  outboundBytes_ = 0;
  closing_ = false;
  lineQueue_.clear();
  board_.Note("client gone: " + std::string(why));
  board_.HostClosed(clock_.Now());
}

bool Rfc2217Session::LineEmpty(Micros now) const {
  return lineQueue_.empty() && lineFreeAt_ <= now && board_.BytesOnTheWayToBoard() == 0;
}

void Rfc2217Session::ReportLineState(Micros now) {
  if (!lineBusy_ || !open_ || !LineEmpty(now)) return;
  lineBusy_ = false;
  if ((lineStateMask_ & kLineTransmitterEmpty) != 0) {
    Answer(kNotifyLineState, kLineTransmitterEmpty);
  }
}

size_t Rfc2217Session::PendingOut() const { return out_.size() - outSent_ + outboundBytes_; }

Micros Rfc2217Session::OneWay() {
  const BoardSettings& s = board_.Settings();
  int64_t us = s.netDelay.count() / kHalves;
  if (s.netJitter.count() > 0) {
    const int64_t spread = s.netJitter.count() / kHalves;
    if (!jitter_) jitter_.emplace(1);
    us += std::uniform_int_distribution<int64_t>(-spread, spread)(*jitter_);
  }
  return Micros(std::max<int64_t>(us, 0));
}

void Rfc2217Session::Outbound(Micros producedAt, std::span<const uint8_t> escaped) {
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

void Rfc2217Session::ReleaseOutbound(Micros now) {
  while (!outbound_.empty() && outbound_.front().releaseAt <= now) {
    Queue(outbound_.front().bytes);
    outboundBytes_ -= outbound_.front().bytes.size();
    outbound_.pop_front();
  }
}

void Rfc2217Session::ReleaseInbound(Micros now) {
  while (open_ && !inbound_.empty() && inbound_.front().releaseAt <= now) {
    Delayed d = std::move(inbound_.front());
    inbound_.pop_front();
    inboundBytes_ -= d.bytes.size();
    Arrived(d.bytes);
  }
}

bool Rfc2217Session::RealServerLine() const {
  return board_.Settings().pacing && !board_.Settings().streamOrder;
}

void Rfc2217Session::HostBytes(Micros now, std::span<const uint8_t> bytes) {
  lineBusy_ = true;
  if (!RealServerLine()) {
    board_.HostWrote(now, bytes);
    return;
  }
  FeedLine(now);
  if (lineQueue_.empty()) lineFreeAt_ = std::max(lineFreeAt_, now);
  lineQueue_.append(bytes);
  FeedLine(now);
}

void Rfc2217Session::FeedLine(Micros now) {
  if (lineQueue_.empty() || lineFreeAt_ > now) return;
  // Every byte that has started by now goes at the rate in force; the board
  // paces them one after the other from the first one's start.
  const Micros frame = FrameTime(settings_.BaudRate);
  const auto started = static_cast<size_t>((now - lineFreeAt_) / frame) + 1;
  const size_t n = std::min(lineQueue_.size(), started);
  const std::span<const uint8_t> run = lineQueue_.view().first(n);
  lineRun_.assign(run.begin(), run.end());
  lineQueue_.pop_front(n);
  const Micros start = lineFreeAt_;
  lineFreeAt_ += frame * static_cast<int64_t>(n);
  board_.HostWrote(start, lineRun_);
}

void Rfc2217Session::Arrived(std::span<const uint8_t> bytes) {
  std::vector<uint8_t>& data = arrivedData_;
  std::vector<TelnetEvent>& events = arrivedEvents_;
  data.clear();
  events.clear();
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
  }
  if (data.size() > done) HostBytes(now, std::span(data).subspan(done));
}

void Rfc2217Session::Queue(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void Rfc2217Session::Event(const TelnetEvent& e) {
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

void Rfc2217Session::Answer(uint8_t command, std::span<const uint8_t> value) {
  AppendComPortCommand(static_cast<uint8_t>(command + kServerReplyOffset), value, out_);
}

void Rfc2217Session::Answer(uint8_t command, uint8_t value) {
  const uint8_t bytes[] = {value};
  Answer(command, bytes);
}

void Rfc2217Session::ComPort(uint8_t command, std::span<const uint8_t> value) {
  const Micros now = clock_.Now();
  // What has gone out on the wire so far went at the settings before this.
  FeedLine(now);
  const uint8_t v = value.empty() ? kAskCurrent : value[0];
  switch (command) {
    case kSetBaudRate:
      return SetBaudRate(now, value);
    case kSetDataSize:
      return SetDataSize(now, v);
    case kSetParity:
      return SetParity(now, v);
    case kSetStopSize:
      return SetStopSize(now, v);
    case kSetControl:
      return SetControl(now, v);
    case kSetLineStateMask:
      return SetLineStateMask(now, value);
    case kSetModemStateMask:
      // Taken as asked; this server sends no modem-state notifications.
      return Answer(command, value);
    case kPurgeData:
      return Purge(now, v);
    case kFlowControlSuspend:
    case kFlowControlResume:
      // TCP's own flow control holds back what the client does not read.
      return;
    default:
      return;  // notifications are the server's to send, not to take
  }
}

void Rfc2217Session::SetBaudRate(Micros now, std::span<const uint8_t> value) {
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
    inForce[i] = static_cast<uint8_t>(settings_.BaudRate >> (kByteBits * (kBaudRateBytes - 1 - i)));
  }
  Answer(kSetBaudRate, inForce);
}

void Rfc2217Session::SetDataSize(Micros now, uint8_t value) {
  if (value >= kSmallestDataSize && value <= kLargestDataSize) {
    settings_.ByteSize = value;
    board_.HostSettings(now, settings_);
  }
  Answer(kSetDataSize, settings_.ByteSize);
}

void Rfc2217Session::SetParity(Micros now, uint8_t value) {
  if (value >= kParityNone && value <= kParitySpace) {
    settings_.Parity = kParityToPort[value - kParityNone];
    board_.HostSettings(now, settings_);
  }
  uint8_t inForce = kParityNone;
  for (size_t i = 0; i < kParityToPort.size(); ++i) {
    if (kParityToPort[i] == settings_.Parity) inForce = static_cast<uint8_t>(kParityNone + i);
  }
  Answer(kSetParity, inForce);
}

void Rfc2217Session::SetStopSize(Micros now, uint8_t value) {
  if (value == kStopSizeOne || value == kStopSizeTwo || value == kStopSizeOneAndHalf) {
    settings_.StopBits = value == kStopSizeOne   ? kOneStopBit
                         : value == kStopSizeTwo ? kTwoStopBits
                                                 : kOne5StopBits;
    board_.HostSettings(now, settings_);
  }
  const uint8_t inForce = settings_.StopBits == kOneStopBit    ? kStopSizeOne
                          : settings_.StopBits == kTwoStopBits ? kStopSizeTwo
                                                               : kStopSizeOneAndHalf;
  Answer(kSetStopSize, inForce);
}

void Rfc2217Session::SetControl(Micros now, uint8_t value) {
  switch (value) {
    case kControlRequestFlow:
      return Answer(kSetControl, outboundFlow_);
    case kControlNoFlow:
    case kControlXonXoffFlow:
    case kControlHardwareFlow:
    case kControlDcdFlow:
    case kControlDsrFlow:
      outboundFlow_ = value;
      return Answer(kSetControl, value);
    case kControlRequestBreak:
      return Answer(kSetControl, breakOn_ ? kControlBreakOn : kControlBreakOff);
    case kControlBreakOn:
    case kControlBreakOff:
      breakOn_ = value == kControlBreakOn;
      return Answer(kSetControl, value);
    case kControlRequestDtr:
      return Answer(kSetControl, dtr_ ? kControlDtrOn : kControlDtrOff);
    case kControlDtrOn:
    case kControlDtrOff:
      dtr_ = value == kControlDtrOn;
      board_.HostDtr(now, dtr_);
      return Answer(kSetControl, value);
    case kControlRequestRts:
      return Answer(kSetControl, rts_ ? kControlRtsOn : kControlRtsOff);
    case kControlRtsOn:
    case kControlRtsOff:
      rts_ = value == kControlRtsOn;
      board_.HostRts(now, rts_);
      return Answer(kSetControl, value);
    case kControlInboundFlowFirst:
      return Answer(kSetControl, inboundFlow_);
    case kControlInboundNoFlow:
    case kControlInboundXonXoff:
    case kControlInboundHardware:
    case kControlDtrInboundFlow:
      inboundFlow_ = value;
      return Answer(kSetControl, value);
    default:
      return;  // not a SET-CONTROL value
  }
}

void Rfc2217Session::SetLineStateMask(Micros now, std::span<const uint8_t> value) {
  // Of the line states only the transmitter going empty is reported: now,
  // when it is, and whenever the line goes quiet again.
  const uint8_t mask = value.empty() ? kAskCurrent : value[0];
  lineStateMask_ = mask;
  board_.Advance(now);
  Answer(kSetLineStateMask, value);
  if ((mask & kLineTransmitterEmpty) != 0 && LineEmpty(now)) {
    Answer(kNotifyLineState, kLineTransmitterEmpty);
  }
}

void Rfc2217Session::Purge(Micros now, uint8_t value) {
  // The board's bytes already sent to the client are the client's to drop;
  // bytes the client sent that are still on the wire are dropped.
  if (value == kPurgeTransmit || value == kPurgeBoth) {
    lineQueue_.clear();
    lineFreeAt_ = now;
    board_.HostPurged(now, false, true);
  }
  if (value == kPurgeReceive || value == kPurgeBoth || value == kPurgeTransmit) {
    Answer(kPurgeData, value);
  }
}

}  // namespace tavo::sim
