// Sleeps that end at their deadline and not before. The C++ library of the
// Windows build returns from a sleep below a millisecond at once and from
// sleep_until early; the writers' waits count on neither.
#pragma once

#include <chrono>

namespace tavo {

void SleepUntil(std::chrono::steady_clock::time_point deadline);
void SleepFor(std::chrono::nanoseconds duration);

// Every later wake-up of this process to the microsecond where the system
// lets a program ask (Linux's timer slack would add tens of microseconds to
// each); on Windows the console's preparation sets the timers' tick.
void WakeToTheMicrosecond();

}  // namespace tavo
