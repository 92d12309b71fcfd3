// A network port's settings: the commands that set them, the server's
// acknowledgements, and the line time a change waits for.
#include <algorithm>
#include <limits>

#include "platform/comm/rfc2217_port.h"
#include "platform/precise_sleep.h"

namespace tavo {

namespace {

using Clock = std::chrono::steady_clock;
using namespace rfc2217;

// How long a command waits for the server's acknowledgement.
constexpr auto kAckTimeout = std::chrono::seconds(1);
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

uint8_t FlowToWire(const PortSettings& s) {
  if (s.HardwareFlowControl) return kControlHardwareFlow;
  if (s.SoftwareFlowControl) return kControlXonXoffFlow;
  return kControlNoFlow;
}

}  // namespace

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
          received_.Clear();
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

}  // namespace tavo
