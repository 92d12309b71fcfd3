// The real clock from the start of a run, so that a board's log reads in
// seconds since tavo-sim started.
#pragma once

#include "platform/virtual_clock.h"

namespace tavo::sim {

class RunClock : public Clock {
 public:
  Micros Now() const override { return steady_.Now() - start_; }

 private:
  SteadyClock steady_;
  Micros start_ = steady_.Now();
};

}  // namespace tavo::sim
