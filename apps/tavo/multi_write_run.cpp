/*
 * Keeps the small helpers of the many-boards writer: recording a board's status lines, counting
 * stop requests, and wording times, stops and rates. The stop count is one atomic for the whole
 * process, so it stays raised until ResetStopRequests clears it. Line keeps each text for the
 * report first, then shows it as an event or a plain line, or leaves it to the live view.
 */
#include "apps/tavo/multi_write_run.h"

#include <cstdio>

#include "apps/tavo/pre_write_checks.h"

namespace tavo {

namespace {

std::atomic<int> stopSignals{0};
// A signal handler may touch an atomic only when it is lock-free; on a platform where it is not,
// the build stops here.
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RackRun::Line(RackBoard& b, const std::string& text) const {
  b.lines.push_back({std::chrono::duration<double>(SteadyTime::now() - start).count(), text});
  if (options.events != nullptr) return options.events->Line(b.port, text);
  if (options.live) return;
  std::fprintf(stdout, "%s: %s\n", b.port.c_str(), text.c_str());
  std::fflush(stdout);
}

std::string RackRun::Explanation(std::string_view status) const {
  return FailureExplanation(status, options.rate ? options.rate->requested : 0);
}

void CountStopRequest(OutsideRequest) { ++stopSignals; }

bool RunStopped() { return stopSignals.load() > 0; }

bool RunStoppedTwice() { return stopSignals.load() > 1; }

void ResetStopRequests() { stopSignals = 0; }

double Seconds(const RackBoard& b, SteadyTime::time_point now) {
  if (!b.started) return 0;
  const auto until = b.done ? b.end : now;
  return std::chrono::duration<double>(until - b.start).count();
}

std::string StoppedText(const WriteOutcome& o) {
  if (o.step == WriteStep::kNone) return std::string(kStopped);
  return std::string(kStopped) + " at " + std::string(WriteStepName(o.step));
}

std::string RateText(const MultiWriteOptions& o) {
  return o.rate ? " at " + std::to_string(o.rate->requested) + " bit/s" : "";
}

}  // namespace tavo
