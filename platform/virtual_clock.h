// Virtual time for tests and the in-process simulator: a 30 s erase wait costs
// microseconds. Everything that lives on it (a simulated board, the test desk's
// tick) is a stepper called as time advances.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavo {

using Micros = std::chrono::microseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Micros Now() const = 0;
};

class VirtualClock : public Clock {
 public:
  Micros Now() const override { return now_; }

  // Steppers run, in the order added, after every advance with the new time.
  using Stepper = std::function<void(Micros now)>;
  int AddStepper(Stepper stepper);
  void RemoveStepper(int id);

  void Advance(Micros by);
  void AdvanceTo(Micros when);

 private:
  Micros now_{0};
  int nextId_ = 1;
  std::vector<std::pair<int, Stepper>> steppers_;
};

class SteadyClock : public Clock {
 public:
  Micros Now() const override;
};

}  // namespace tavo
