// The Qt desk's tick on a clock the test moves: each tick arms the window's
// one-shot timer for the next, a period after the last deadline when the tick
// came late during a wait, a whole period after the delivery when it fell due
// while a call kept the thread from pumping.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "shell/forms/qt_desk.h"
#include "tests/forms/form_test_support.h"

namespace tavo::testing {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

class QtDeskTickTest : public ::testing::Test {
 protected:
  QtDeskTickTest() {
    QtDesk::Controls controls;
    controls.statusLine = new QLabel(&window);
    controls.progressBar = new QProgressBar(&window);
    controls.soundBox = new QCheckBox(&window);
    timer.setInterval(100);  // the tick's period, as the main window sets it
    controls.timer = &timer;
    controls.clock = [this] { return now; };
    desk = std::make_unique<QtDesk>(controls);
    desk->SetTickHandler([this] { ++ticks; });
  }

  // A pump begun at `entered` in which the timer goes off at `fired`.
  void TickInPump(milliseconds entered, milliseconds fired) {
    now = entered;
    QTimer::singleShot(0, &timer, [this, fired] {
      now = fired;
      QMetaObject::invokeMethod(&timer, "timeout");
    });
    desk->PumpMessages(PumpWake::Tick());
  }

  QWidget window;
  QTimer timer;
  TickSchedule::Duration now{0};
  std::unique_ptr<QtDesk> desk;
  int ticks = 0;
};

TEST_F(QtDeskTickTest, EachTickArmsTheTimerForTheNext) {
  struct Case {
    const char* what;
    milliseconds entered, fired, armed;
  };
  // The first tick falls due 100 ms after the desk began.
  for (const Case& c : {
           Case{"late during a wait: the next a period after its deadline", 0ms, 130ms, 70ms},
           Case{"late again: the latency does not add up", 150ms, 240ms, 60ms},
           Case{"fell due while a call blocked: a whole period", 350ms, 350ms, 100ms},
           Case{"in time", 400ms, 450ms, 100ms},
       }) {
    const int before = ticks;
    TickInPump(c.entered, c.fired);
    EXPECT_EQ(ticks, before + 1) << c.what;
    EXPECT_TRUE(timer.isActive()) << c.what;
    EXPECT_TRUE(timer.isSingleShot()) << c.what;
    EXPECT_EQ(milliseconds(timer.interval()), c.armed) << c.what;
  }
}

TEST_F(QtDeskTickTest, ATimerThatGoesOffEarlyDeliversNoTickAndWaitsForTheDeadline) {
  TickInPump(0ms, 97ms);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(milliseconds(timer.interval()), 3ms);
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
