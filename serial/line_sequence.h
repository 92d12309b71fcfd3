// Modem-line sequences as data. The board's reset and mode inputs hang on DTR
// and RTS, so every reset is a short list of line operations and waits that
// one executor runs (RunLineSequence in serial/link.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tavo {

enum class LineOp : uint8_t {
  kSetDtr,
  kClearDtr,
  kSetRts,
  kClearRts,
  kWaitTicks,          // WaitTicks(ticks)
  kHoldUntilNextTick,  // hold until the next timer tick, at most 100 ms
  kBeepIfSound,
  kBeepAlways,
  kClearWriteInProgress,
};

struct LineStep {
  LineOp op;
  uint8_t ticks = 0;  // kWaitTicks only

  friend bool operator==(const LineStep&, const LineStep&) = default;
};

using LineSequence = std::vector<LineStep>;

namespace line {
inline constexpr LineStep SetDtr{LineOp::kSetDtr};
inline constexpr LineStep ClearDtr{LineOp::kClearDtr};
inline constexpr LineStep SetRts{LineOp::kSetRts};
inline constexpr LineStep ClearRts{LineOp::kClearRts};
inline constexpr LineStep Wait(uint8_t ticks) { return {LineOp::kWaitTicks, ticks}; }
inline constexpr LineStep HoldUntilNextTick{LineOp::kHoldUntilNextTick};
inline constexpr LineStep BeepIfSound{LineOp::kBeepIfSound};
inline constexpr LineStep BeepAlways{LineOp::kBeepAlways};
inline constexpr LineStep ClearWriteInProgress{LineOp::kClearWriteInProgress};
}  // namespace line

}  // namespace tavo
