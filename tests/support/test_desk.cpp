#include "tests/support/test_desk.h"

#include <algorithm>

namespace tavo::testing {

TestDesk::TestDesk(VirtualClock& clock, Options options)
    : clock_(clock),
      options_(options),
      schedule_(clock.Now() + options.firstTick, std::chrono::milliseconds(100)) {}

TestDesk::~TestDesk() = default;

void TestDesk::PumpMessages(PumpWake wake) {
  ++pumps_;
  const Micros entered = clock_.Now();
  const Micros step = wake.kind == PumpWake::Kind::kNone ? options_.pollStep : options_.waitStep;
  // A waiting pump sleeps until the tick is delivered, as a real one does:
  // at its deadline, or the timer's latency after it. A pump that does not
  // wait takes a tick only once it has been delivered.
  const Micros delivered = schedule_.Next() + options_.tickLatency;
  const bool waits = wake.kind != PumpWake::Kind::kNone;
  const Micros until =
      waits && schedule_.Next() <= clock_.Now() + step ? delivered : clock_.Now() + step;
  clock_.AdvanceTo(std::max(clock_.Now(), until));
  if (clock_.Now() >= delivered && schedule_.Take(clock_.Now(), entered)) {
    ++ticks_;
    if (tick_) tick_();
  }
  // Due actions run inside the pump, as a click is handled inside a wait.
  while (true) {
    auto due = std::find_if(actions_.begin(), actions_.end(),
                            [this](const auto& a) { return a.first <= clock_.Now(); });
    if (due == actions_.end()) break;
    auto action = std::move(due->second);
    actions_.erase(due);
    action();
  }
}

void TestDesk::SetStatus(std::string_view text) {
  status_ = std::string(text);
  history_.push_back(status_);
}

std::optional<std::string> TestDesk::ChooseFile(const FileFilter& filter, bool readOnlyChecked) {
  if (!chooser_) return std::nullopt;
  return chooser_(filter, readOnlyChecked);
}

void TestDesk::At(Micros when, std::function<void()> action) {
  actions_.emplace_back(when, std::move(action));
}

}  // namespace tavo::testing
