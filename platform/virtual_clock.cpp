/*
 * Keeps a clock that moves only when told to and calls its steppers after each move; the steady
 * clock reads the system's monotonic time instead.
 */
#include "platform/virtual_clock.h"

#include <algorithm>

namespace tavo {

int VirtualClock::AddStepper(Stepper stepper) {
  steppers_.emplace_back(nextId_, std::move(stepper));
  return nextId_++;
}

void VirtualClock::RemoveStepper(int id) {
  std::erase_if(steppers_, [id](const auto& s) { return s.first == id; });
}

void VirtualClock::Advance(Micros by) { AdvanceTo(now_ + by); }

void VirtualClock::AdvanceTo(Micros when) {
  // An earlier time is ignored; the current time passes and runs the steppers again.
  if (when < now_) return;
  now_ = when;
  // A stepper may add or remove steppers; iterate over a copy of the ids.
  std::vector<int> ids;
  ids.reserve(steppers_.size());
  for (const auto& s : steppers_) ids.push_back(s.first);
  for (int id : ids) {
    auto it = std::find_if(steppers_.begin(), steppers_.end(),
                           [id](const auto& s) { return s.first == id; });
    if (it != steppers_.end()) {
      // A stepper that removes itself would otherwise destroy the function while it runs.
      Stepper copy = it->second;
      copy(now_);
    }
  }
}

Micros SteadyClock::Now() const {
  return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace tavo
