#include "platform/real_time_pump.h"

#include "platform/comm/comm_port.h"
#include "platform/precise_sleep.h"

namespace tavo {

RealTimePump::RealTimePump(std::chrono::milliseconds period)
    : epoch_(std::chrono::steady_clock::now()), schedule_(period, period) {}

std::chrono::steady_clock::time_point RealTimePump::NextTick() const {
  return epoch_ + schedule_.Next();
}

TickSchedule::Duration RealTimePump::Now() const {
  return std::chrono::duration_cast<TickSchedule::Duration>(std::chrono::steady_clock::now() -
                                                            epoch_);
}

bool RealTimePump::FireIfDue(TickSchedule::Duration waitingSince) {
  if (!schedule_.Take(Now(), waitingSince)) return false;
  ++ticks_;
  if (tick_) tick_();
  return true;
}

void RealTimePump::Pump(PumpWake wake) {
  ++pumps_;
  const TickSchedule::Duration entered = Now();
  if (FireIfDue(entered) || wake.kind == PumpWake::Kind::kNone) return;
  const auto left = NextTick() - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) {
    if (wake.kind == PumpWake::Kind::kPortBytes && wake.port != nullptr) {
      if (wake.port->WaitForData(wake.moreThan,
                                 std::chrono::ceil<std::chrono::microseconds>(left))) {
        // A tick that fell due while the port woke the pump comes with it,
        // on its own deadline.
        FireIfDue(entered);
        return;
      }
      // A port whose peer has gone fails its wait at once; the rest of the
      // tick is slept so that the caller's wait does not spin.
      SleepUntil(NextTick());
    } else {
      SleepUntil(NextTick());
    }
  }
  FireIfDue(entered);
}

}  // namespace tavo
