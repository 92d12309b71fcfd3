// When the 100 ms tick falls due. A window system's timer coalesces: a tick
// that fell due while a call blocked is delivered once, at the next pump,
// however many periods the call took. The next tick then falls a full period
// after that delivery, so a wait armed right after the block still lasts its
// n-1 whole periods instead of being eaten by a tick that was already late.
// A tick that a waiting pump receives late (a slow timer, a busy machine)
// keeps its deadline: the next falls a period after the deadline, not after
// the delivery, so the latency does not add up over a long wait.
#pragma once

#include <chrono>

namespace tavo {

class TickSchedule {
 public:
  using Duration = std::chrono::microseconds;

  TickSchedule(Duration first, Duration period) : next_(first), period_(period) {}

  // Takes the tick due at `now`, if one is: true once, however late it is.
  // `waitingSince` is when the pump that delivers it began (`now` outside any
  // pump): a tick due before then fell due while the thread was busy, and a
  // wait armed meanwhile must not lose a period to it.
  bool Take(Duration now, Duration waitingSince) {
    if (now < next_) return false;
    const Duration onPhase = next_ + period_;
    const bool busy = next_ < waitingSince;
    next_ = busy || onPhase <= now ? now + period_ : onPhase;
    return true;
  }
  Duration Next() const { return next_; }
  Duration Period() const { return period_; }

 private:
  Duration next_;
  Duration period_;
};

}  // namespace tavo
