// The Qt desk's wait on a port that gives the event loop nothing to watch
// (a Windows COM port): the port's own wait is asked in short slices
// between passes of the event loop, so input ends the wait before the tick,
// window events run meanwhile, and a port that answers at once does not
// make the pump spin.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <memory>
#include <thread>

#include "platform/comm/comm_port.h"
#include "shell/forms/tform1.h"
#include "shell/writer_profile.h"
#include "tests/forms/form_test_support.h"
#include "tests/forms/handed_port.h"

namespace tavo::testing {
namespace {

// A port without readiness whose wait sleeps (`blocks`) or returns at once,
// and whose input arrives after a given number of waits.
class UnwatchablePort : public QuietPort {
 public:
  UnwatchablePort(bool blocks, int inputAfterWaits) : blocks_(blocks), inputAt_(inputAfterWaits) {}

  bool QueuedCount(uint32_t& count) override {
    count = Arrived() ? 1 : 0;
    return true;
  }
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) override {
    ++waits;
    if (Arrived()) return 1 > moreThan;
    if (blocks_) std::this_thread::sleep_for(timeout);
    return false;
  }

  int waits = 0;

 private:
  bool Arrived() const { return inputAt_ >= 0 && waits >= inputAt_; }
  bool blocks_;
  int inputAt_;  // -1: never
};

struct Rig {
  Rig(bool blocks, int inputAfterWaits) {
    auto owned = std::make_unique<UnwatchablePort>(blocks, inputAfterWaits);
    port = owned.get();
    opener = std::make_unique<HandingOpener>(std::move(owned));
    form = std::make_unique<TForm1>(*FindProfile("tavo1657"), dir.Slash(),
                                    TForm1::Services{nullptr, opener.get()});
    form->show();
    // The start-up may have opened it already; the opener hands it out once.
    PortHandle& handle = form->Session().port.handle;
    if (!handle.IsValid()) {
      EXPECT_TRUE(handle.Open("COM1"));
    }
    EXPECT_EQ(handle.Port(), port);
  }
  void Pump() {
    form->Desk().PumpMessages(PumpWake::PortBytes(form->Session().port.handle.Port(), 0));
  }

  ScratchDir dir;
  UnwatchablePort* port = nullptr;
  std::unique_ptr<HandingOpener> opener;
  std::unique_ptr<TForm1> form;
};

TEST(QtDeskPollTest, InputEndsTheWaitBeforeTheTickAndWindowEventsRunMeanwhile) {
  Rig rig(/*blocks=*/true, /*inputAfterWaits=*/3);
  QSignalSpy ticks(&rig.form->Desk(), &QtDesk::Ticked);
  bool posted = false;
  QTimer::singleShot(0, [&posted] { posted = true; });
  rig.Pump();
  EXPECT_EQ(rig.port->waits, 3) << "two empty slices, then the one that finds the input";
  EXPECT_EQ(ticks.count(), 0) << "the input, not the tick, ended the wait";
  EXPECT_TRUE(posted) << "window events are handled between slices";
}

TEST(QtDeskPollTest, WaitWithoutInputEndsAtTheTickAndAPortThatAnswersAtOnceDoesNotSpin) {
  for (const bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "a port that waits" : "a port that answers at once");
    Rig rig(blocks, /*inputAfterWaits=*/-1);
    QSignalSpy ticks(&rig.form->Desk(), &QtDesk::Ticked);
    rig.Pump();
    EXPECT_EQ(ticks.count(), 1);
    // A tick of 100 ms holds 20 slices of 5 ms; one that answers at once
    // waits for the next event each time instead of asking again.
    EXPECT_LE(rig.port->waits, 25);
  }
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
