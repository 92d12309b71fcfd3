#include "sim/line_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavo::sim {

namespace {

constexpr uint32_t kSlowestRate = 300;
constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr uint8_t kDataBits = 8;
// Stands in for the bit pattern a mis-sampled frame gives when the rate mix
// happens to give none; any non-zero value keeps the byte from reading right.
constexpr uint8_t kFallbackGarble = 0xA5;
constexpr uint32_t kMixMultiplier = 2654435761u;  // Knuth's multiplicative hash
constexpr int kMixShift = 16;
constexpr uint32_t kSenderFormatBit = 1u;
constexpr uint32_t kReceiverFormatBit = 2u;

}  // namespace

Micros FrameTime(uint32_t rate) {
  const int64_t r = rate == 0 ? kSlowestRate : rate;
  // Rounded to the nearest microsecond, and never less than one: a client may
  // ask for any rate, and the line divides by a frame's time.
  return Micros(std::max<int64_t>((kBitsPerFrame * kMicrosPerSecond + r / 2) / r, 1));
}

bool IsEightNoneOne(const PortSettings& settings) {
  return settings.ByteSize == kDataBits && settings.Parity == kNoParity &&
         settings.StopBits == kOneStopBit;
}

bool WithinUartTolerance(uint32_t a, uint32_t b) {
  if (a == 0 || b == 0) return false;
  const double drift = std::abs(static_cast<double>(a) - b) / b;
  return drift <= kUartTolerance;
}

uint8_t Received(uint8_t byte, UartSetup sender, UartSetup receiver) {
  if (WithinUartTolerance(sender.rate, receiver.rate) && sender.eightNoneOne &&
      receiver.eightNoneOne) {
    return byte;
  }
  const uint32_t formats = (sender.eightNoneOne ? 0u : kSenderFormatBit) |
                           (receiver.eightNoneOne ? 0u : kReceiverFormatBit);
  const uint32_t mix = ((sender.rate ^ formats) * kMixMultiplier) ^ receiver.rate;
  auto mask = static_cast<uint8_t>(mix >> kMixShift);
  if (mask == 0) mask = kFallbackGarble;
  return static_cast<uint8_t>(byte ^ mask);
}

}  // namespace tavo::sim
