#include <windows.h>

#include <cstdint>

#include "platform/precise_sleep.h"

namespace tavo {

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

constexpr int64_t kNanosPerTimerUnit = 100;

// One timer a thread; a system without high-resolution timers gets an
// ordinary one, whose early or late wakes the loop below makes good.
HANDLE ThreadTimer() {
  thread_local HANDLE timer = [] {
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS);
    if (t == nullptr) t = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    return t;
  }();
  return timer;
}

}  // namespace

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    HANDLE timer = ThreadTimer();
    LARGE_INTEGER due;
    // Negative: relative, in units of 100 ns, rounded up.
    due.QuadPart = -((ns + kNanosPerTimerUnit - 1) / kNanosPerTimerUnit);
    if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer, INFINITE);
    } else {
      Sleep(1);
    }
  }
}

void WakeToTheMicrosecond() {}

}  // namespace tavo
