#include "platform/precise_sleep.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavo {

#ifdef _WIN32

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

#else

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  // Woken early (a signal), it sleeps again to the deadline.
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

#endif

void SleepFor(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  SleepUntil(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration));
}

}  // namespace tavo
