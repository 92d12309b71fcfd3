// Sleeps that end at their deadline and not before. The C++ library of the
// Windows build returns from a sleep below a millisecond at once and from
// sleep_until early; the writers' waits count on neither.
#pragma once

#include <chrono>

namespace tavo {

void SleepUntil(std::chrono::steady_clock::time_point deadline);
void SleepFor(std::chrono::nanoseconds duration);

}  // namespace tavo
