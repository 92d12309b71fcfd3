// When the 100 ms tick falls due. A window system's timer coalesces: a tick
// that fell due while a call blocked is delivered once, at the next pump,
// however many periods the call took. The next tick then falls a full period
// after that delivery, so a wait armed right after the block still lasts its
// n-1 whole periods instead of being eaten by a tick that was already late.
#pragma once

#include <chrono>

namespace tavo {

class TickSchedule {
 public:
  using Duration = std::chrono::microseconds;

  TickSchedule(Duration first, Duration period) : next_(first), period_(period) {}

  // Takes the tick due at `now`, if one is: true once, however late it is.
  bool Take(Duration now) {
    if (now < next_) return false;
    next_ = now + period_;
    return true;
  }
  Duration Next() const { return next_; }

 private:
  Duration next_;
  Duration period_;
};

}  // namespace tavo
