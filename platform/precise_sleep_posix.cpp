#include <sys/prctl.h>

#include <thread>

#include "platform/precise_sleep.h"

namespace tavo {

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  // Woken early (a signal), it sleeps again to the deadline.
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

void WakeToTheMicrosecond() { ::prctl(PR_SET_TIMERSLACK, 1UL); }

}  // namespace tavo
