#include "platform/real_time_pump.h"

#include "platform/comm/comm_port.h"
#include "platform/precise_sleep.h"

namespace tavo {

RealTimePump::RealTimePump(std::chrono::milliseconds period)
    : period_(period), nextTick_(std::chrono::steady_clock::now() + period) {}

bool RealTimePump::FireIfDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextTick_) return false;
  nextTick_ += period_;
  // A timer that fell far behind (a suspended machine) ticks once, as a
  // window system's timer does, rather than in a burst.
  if (nextTick_ <= now) nextTick_ = now + period_;
  ++ticks_;
  if (tick_) tick_();
  return true;
}

void RealTimePump::Pump(PumpWake wake) {
  ++pumps_;
  if (FireIfDue() || wake.kind == PumpWake::Kind::kNone) return;
  const auto left = nextTick_ - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) {
    if (wake.kind == PumpWake::Kind::kPortBytes && wake.port != nullptr) {
      if (wake.port->WaitForData(wake.moreThan,
                                 std::chrono::ceil<std::chrono::microseconds>(left))) {
        return;
      }
      // A port whose peer has gone fails its wait at once; the rest of the
      // tick is slept so that the caller's wait does not spin.
      SleepUntil(nextTick_);
    } else {
      SleepUntil(nextTick_);
    }
  }
  FireIfDue();
}

}  // namespace tavo
