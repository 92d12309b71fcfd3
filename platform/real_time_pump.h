// The waiting half of a real desk without a window system (the terminal desk):
// fires the 100 ms tick on the monotonic clock and, while a wait is pending,
// sleeps until the tick is due or the port has what the wait wants, instead of
// polling a core busy for the length of a 30 s erase.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/desk.h"
#include "platform/tick_schedule.h"

namespace tavo {

class RealTimePump {
 public:
  explicit RealTimePump(std::chrono::milliseconds period = std::chrono::milliseconds(100));

  void SetTickHandler(std::function<void()> handler) { tick_ = std::move(handler); }
  // One pump: fires the tick if it is due; otherwise, for a waiting pump,
  // sleeps until the tick or the wake condition, and fires the tick if due.
  void Pump(PumpWake wake);

  uint64_t Pumps() const { return pumps_; }
  uint64_t Ticks() const { return ticks_; }

 private:
  TickSchedule::Duration Now() const;
  // A tick that fell due before this pump began fell due while the caller
  // was busy.
  bool FireIfDue(TickSchedule::Duration waitingSince);
  std::chrono::steady_clock::time_point NextTick() const;

  std::chrono::steady_clock::time_point epoch_;
  TickSchedule schedule_;
  std::function<void()> tick_;
  uint64_t pumps_ = 0;
  uint64_t ticks_ = 0;
};

}  // namespace tavo
