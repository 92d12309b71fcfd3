/*
 * Turns a duration into a steady-clock deadline for SleepUntil; zero or less returns at once.
 */
#include "platform/precise_sleep.h"

namespace tavo {

void SleepFor(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  SleepUntil(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration));
}

}  // namespace tavo
