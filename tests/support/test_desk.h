// A desk for tests: its pump advances a virtual clock in small steps and fires
// the 100 ms tick, with the tick phase under the test's control. A 30 s wait
// costs microseconds. It records what a user would have seen and heard.
// As a window system's timer, the tick is delivered only inside a pump, and
// ticks that fell due while a call blocked come as one.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desk.h"
#include "platform/tick_schedule.h"
#include "platform/virtual_clock.h"

namespace tavo::testing {

using namespace std::chrono_literals;

// Thrown by EndProcess so that a test sees the end of the process.
struct ProcessEnded : std::runtime_error {
  explicit ProcessEnded(int s) : std::runtime_error("process ended"), status(s) {}
  int status;
};

class TestDesk : public Desk {
 public:
  struct Options {
    Micros firstTick = 50ms;   // phase of the first 100 ms tick
    Micros waitStep = 1ms;     // virtual time one waiting pump lets pass
    Micros pollStep = 10us;    // virtual time a pump that does not wait lets pass
    Micros tickLatency = 0us;  // how late a waiting pump receives a tick
  };

  explicit TestDesk(VirtualClock& clock) : TestDesk(clock, Options{}) {}
  TestDesk(VirtualClock& clock, Options options);
  ~TestDesk() override;

  void PumpMessages(PumpWake wake) override;
  void SetTickHandler(std::function<void()> handler) override { tick_ = std::move(handler); }

  void SetStatus(std::string_view text) override;
  std::string Status() const override { return status_; }
  void SetProgressMax(int32_t max) override { progressMax_ = max; }
  void SetProgressPosition(int32_t position) override { progressPosition_ = position; }
  int32_t ProgressPosition() const override { return progressPosition_; }
  int32_t ProgressMax() const override { return progressMax_; }
  bool SoundChecked() const override { return sound_; }
  void Beep() override { ++beeps_; }
  std::optional<std::string> ChooseFile(const FileFilter& filter, bool readOnlyChecked) override;
  int CheckedComButton() const override { return checkedCom_; }
  [[noreturn]] void EndProcess(int status) override { throw ProcessEnded(status); }

  // What the test controls.
  void SetSound(bool on) { sound_ = on; }
  void SetCheckedCom(int button) { checkedCom_ = button; }
  void SetChooser(std::function<std::optional<std::string>(const FileFilter&, bool)> chooser) {
    chooser_ = std::move(chooser);
  }
  // Runs `action` inside the first pump at or after `when` (a click during a wait).
  void At(Micros when, std::function<void()> action);

  // What the test reads.
  const std::vector<std::string>& StatusHistory() const { return history_; }
  int Beeps() const { return beeps_; }
  int Ticks() const { return ticks_; }
  uint64_t Pumps() const { return pumps_; }
  Micros Now() const { return clock_.Now(); }

 private:
  VirtualClock& clock_;
  Options options_;
  TickSchedule schedule_;
  std::function<void()> tick_;
  std::vector<std::pair<Micros, std::function<void()>>> actions_;
  std::string status_;
  std::vector<std::string> history_;
  int32_t progressMax_ = 0;
  int32_t progressPosition_ = 0;
  bool sound_ = true;
  int beeps_ = 0;
  int ticks_ = 0;
  uint64_t pumps_ = 0;
  int checkedCom_ = 1;
  std::function<std::optional<std::string>(const FileFilter&, bool)> chooser_;
};

}  // namespace tavo::testing
